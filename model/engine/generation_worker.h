#pragma once
// The background file-system worker as the disc model sees it. The layout's disc attaches itself
// as the disc that receives the generated tracks; sessions ask whether the tracks are ready; the
// disc's load stops or enables generation by the disc type. Implemented by the worker (CVbt).
namespace engine {

class DiscDescriptor;

class GenerationWorker {
 public:
  virtual ~GenerationWorker() = default;
  // The disc that receives the generated tracks (nullptr: none).
  virtual void SetDisc(DiscDescriptor* disc) = 0;
  // The tracks-ready event is set: the generated data tracks are in the model.
  virtual bool TracksReady() const = 0;
  virtual void StopThread() = 0;
  // Sets or resets the enable event that lets the idle handler start a generation.
  virtual void EnableGeneration(bool enable) = 0;
};

}  // namespace engine
