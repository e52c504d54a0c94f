#pragma once
// libjoliet is built with hidden visibility; what carries this mark is what the host may use.
#define JOLIET_EXPORT __attribute__((visibility("default")))
