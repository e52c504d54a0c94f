#pragma once
// What the automation objects of discforge share: the handler around work that runs the
// program's commands, allocation of new objects, and view objects that ride on their view.
#include <QObject>
#include <QString>

#include <new>
#include <string>
#include <utility>

#include "platform/automation/auto_object.h"
#include "platform/automation/automation_error.h"

namespace discforge::shell {
class CCDWriterApp;
}

namespace discforge::automation {

using namespace platform::automation;

// What every member that changes the layout's image does first, as the views do: the worker
// stops and drops the tracks it generated, so estimates come from the layout again and the next
// idle pass generates afresh. Members that only read leave ready tracks alone.
void StopLayoutWorker(shell::CCDWriterApp& app);

// Runs work of the program: automation errors reach the client (the program's own kind with its
// code), any other failure is 11032.
template <class F>
auto Guarded(F work) {
  try {
    return work();
  } catch (const AutomationException&) {
    throw;
  } catch (const platform::AutomationException& e) {
    ThrowAutoError(e.code());
  } catch (const std::exception&) {
    ThrowAutoError(11032);
  }
}

// A path of a file or folder from a client. The server runs in "/" for a client that may run
// anywhere, so only an absolute path says what the client means: a relative one is 11033. An empty
// one passes, for the members that give it a meaning of its own.
inline const std::string& AbsolutePathArgument(const std::string& path) {
  if (!path.empty() && path.front() != '/') ThrowAutoError(11033);
  return path;
}

// The lengths of the texts a client sets, in characters, as the fields that show them take them:
// the disc's title and artist (Disc Properties, the title database), a track's name (the track
// sheet), a priority's name (its dialog), a free text of the jewel case (an edit field's most).
inline constexpr int kDiscTitleChars = 40;
inline constexpr int kTrackNameChars = 255;
inline constexpr int kPriorityNameChars = 128;
inline constexpr int kJewelTextChars = 32767;

// A text from a client for a field of `maxChars` characters: a longer one is 11033, so no view
// measures megabytes of it.
inline const std::string& TextArgument(const std::string& text, int maxChars) {
  if (text.size() > std::size_t(maxChars) && QString::fromStdString(text).size() > maxChars) ThrowAutoError(11033);
  return text;
}

// A new object with a reference count of one, or 11030.
template <class T, class... A>
Ref<CAutoObject> NewObject(A&&... args) {
  T* made = new (std::nothrow) T(std::forward<A>(args)...);
  if (!made) ThrowAutoError(11030);
  return Ref<CAutoObject>::Adopt(made);
}

// The automation object of a view rides on it as a child, so it goes when the view goes.
template <class Object>
class ViewObjectHolder : public QObject {
 public:
  ViewObjectHolder(QObject& view, Ref<Object> object) : QObject(&view), object_(std::move(object)) {
    setObjectName(QString::fromLatin1(object_->className()));
  }
  const Ref<Object>& object() const { return object_; }

 private:
  Ref<Object> object_;
};

// The object riding on `view`, made by `make` on the first request.
template <class Object, class Make>
Ref<Object> ObjectOfView(QObject& view, Make make) {
  for (QObject* child : view.children())
    if (auto* holder = dynamic_cast<ViewObjectHolder<Object>*>(child)) return holder->object();
  Ref<Object> object = Ref<Object>::Adopt(make());
  new ViewObjectHolder<Object>(view, object);
  return object;
}

}  // namespace discforge::automation
