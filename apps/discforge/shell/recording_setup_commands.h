#pragma once
// The layout document's commands that open the recorder setup ("C&D Recorder Setup...", ID_RECORDER_SETUP)
// and the Disc Properties sheet ("&Properties", ID_DISC_PROPERTIES). UI thread.
namespace discforge::shell {

class CCDWriterDoc;

void BindRecordingSetupCommands(CCDWriterDoc& doc);

}  // namespace discforge::shell
