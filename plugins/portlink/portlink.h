#pragma once
// portlink: SCSI access through the port's pass-through devices. Loaded by bare name
// ("portlink"); a loader calls PortInitialize with reason 1 after loading and 0 before unloading,
// in place of the system's process attach and detach. Requests of all threads reach the devices one
// at a time.
#include <cstdint>

extern "C" {
// reason 1 attach, 0 detach. 1, or 0 when the first attach finds no port.
int PortInitialize(void* instance, std::uint32_t reason, void* reserved);
// Number of ports opened.
int PortGetInfo(int ignored);
// Sends a request record (64-byte header, sense, inline data); bytes returned, 0 on any failure.
std::uint32_t PortSendCommand(int port, std::uint8_t* record, std::uint32_t capacity);
// A plain 64-byte control call; bytes returned, 0 on failure or a capacity below 64.
std::uint32_t PortSendIoctl(int port, std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t code);
}

using PortGetInfoFn = int (*)(int);
using PortSendCommandFn = std::uint32_t (*)(int, std::uint8_t*, std::uint32_t);
using PortInitializeFn = int (*)(void*, std::uint32_t, void*);
