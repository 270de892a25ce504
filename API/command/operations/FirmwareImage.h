// Reading a firmware image file whole, as both command libraries' flash
// programming does before it erases anything on the arm.
#pragma once

#include <vector>

#include "ApiNames.h"
#include "CommunicationLayer.h"

API_NS_BEGIN

// Reads the file `filename` into `image` (replacing its contents). Answers 1,
// 5001 (no file name, the file cannot be opened, or it is not a regular
// file), 5002 (no memory, or an image too large for a signed 32-bit page
// address) or 5003 (the size cannot be found, or the file reads short). An
// empty file is an empty image and answers 1. Nothing is sent to the arm.
int ReadFirmwareImage(const char* filename, std::vector<unsigned char>& image);

// The pages of an image for the program command, in page order; each command
// library defines its own page format.
std::vector<PacketList> SplitDataByPage(std::vector<unsigned char> data, unsigned short cmd);

// The steps every flash programming starts with: 2101 when not initialised;
// the image read whole (nothing is sent before that succeeded); the flash
// erased with its waits; the image cut into `pages`. Answers 1, or the first
// failure (a file code, or the erase's answer).
int PrepareFlashPages(const char* filename, std::vector<PacketList>& pages);

API_NS_END
