#pragma once
// The desktop registration the layout programs share (vcdforge, pcdforge): their layout type as a
// MIME type with a .desktop entry made its default, their icon, and the two keys the disc wizard
// reads ("<Name>CmdLine" and "Disc Wizard Extensions\<id>"). Any thread.
#include <string>
#include <vector>

#include "model/common/desktop_registration.h"
#include "platform/core/result.h"

namespace layoutreg {

struct LayoutProgram {
  std::string mimeType;     // "application/x-discforge-vcdlayout"
  std::string desktopFile;  // "halvane-vcdforge.desktop"
  std::string mimePackage;  // relative to the data folder
  std::string icon;         // relative to the data folder
  std::string iconPng;      // the icon's bytes
  std::string mark;         // a line every file the registration wrote carries
  // The .desktop entry.
  std::string name, genericName, comment, categories, progId;
  // The MIME package: the type's comment, its file pattern ("*.vcl") and the bytes its files
  // start with (common::mimeTypeMatches); `strongHeader` when no other format starts so.
  std::string typeComment, glob;
  std::vector<common::MimeHeaderBytes> header;
  bool strongHeader = false;
  // The disc wizard's keys under HKEY_LOCAL_MACHINE.
  std::string commandLineKey, commandLineValue;  // value: "<program> %s"
  std::string extensionKey, listText, launchText;
};

// The program's path, in double quotes when it holds blanks.
std::string QuotedProgramCommand(const std::string& program);

// Writes the icon, the MIME package, the .desktop entry, the type's default and the wizard's keys;
// every step is tried, and the first failure is the answer.
platform::Result RegisterLayoutProgram(const LayoutProgram& p, const std::string& program, const std::string& dataHome,
                                       const std::string& configHome);

// Removes the wizard's keys, the type's default where it still names our entry (another program's
// stays), and the files our registration wrote while they are as written (the removal log's rule,
// else our mark); one changed since stays, named in `kept`.
platform::Result UnregisterLayoutProgram(const LayoutProgram& p, const std::string& dataHome,
                                         const std::string& configHome, std::vector<std::string>* kept = nullptr);

// discforge counts as installed when its automation server's .service file exists.
bool IsDiscforgeInstalled();

}  // namespace layoutreg
