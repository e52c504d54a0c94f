#pragma once
// Opens the platform layer's namespace from apps/ (refused), and declares a lower folder's class
// ahead (allowed).
namespace platform {
int high();
}
namespace low {
class Probe;
}
