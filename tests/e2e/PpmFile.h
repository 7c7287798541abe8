#pragma once

// Binary PPM (P6) files of the platform's pixel buffers: the form in which
// the rendering helper hands its images to the tests, and in which a test
// leaves a capture behind when it fails. Alpha is dropped and read back as
// opaque.

#include <string>

#include "PixelBuffer.h"

bool WritePpm(const std::string& path, const PixelBuffer& image);
bool ReadPpm(const std::string& path, PixelBuffer* image);
