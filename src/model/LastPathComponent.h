#pragma once

#include "platform/PathText.h"
