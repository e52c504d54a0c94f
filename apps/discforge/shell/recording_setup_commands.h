#pragma once
// The layout document's commands that open the recorder setup ("C&D Recorder Setup...", 32789)
// and the Disc Properties sheet ("&Properties", 32773). UI thread.
namespace discforge::shell {

class CCDWriterDoc;

void BindRecordingSetupCommands(CCDWriterDoc& doc);

}  // namespace discforge::shell
