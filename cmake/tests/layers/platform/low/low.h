#pragma once
#include "apps/high/high.h"
