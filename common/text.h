#pragma once

#include "platform/text/utf_codec.h"

// The plug-in's two UTF-8 conversions.
using platform::text::Utf8ToWide;
using platform::text::WideToUtf8;
