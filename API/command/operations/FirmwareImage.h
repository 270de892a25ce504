// Reading a firmware image file whole, as both command libraries' flash
// programming does before it erases anything on the arm.
#pragma once

#include <cstddef>
#include <vector>

#include "ApiNames.h"
#include "CommunicationLayer.h"

ARMCTL_NS_BEGIN

// Reads the file `filename` into `image` (replacing its contents). Answers 1,
// 5001 (no file name, the file cannot be opened, or it is not a regular
// file: a FIFO, device or directory is refused at once, never waited on),
// 5002 (no memory, or an image too large for a signed 32-bit page address)
// or 5003 (the file is empty, or reads short). `image` is left alone on
// failure. Nothing is sent to the arm.
int ReadFirmwareImage(const char* filename, std::vector<unsigned char>& image);

// Each command library defines its own page format (BuildFlashPage, in its
// ProgramFlash.cpp, beside its ProgramFlash export). BuildFlashPage fills
// `page` with the packets of the page at image offset `address` (a multiple
// of the page size below image.size()); a `page` already of the right size is
// overwritten in place, so one buffer serves every page of a programming.
void BuildFlashPage(const std::vector<unsigned char>& image, std::size_t address, unsigned short cmd,
                    std::vector<Packet>& page);
// Every 2048-byte page of an image, in page order (BuildFlashPage over the
// image); an empty image gives none.
std::vector<PacketList> SplitDataByPage(std::vector<unsigned char> data, unsigned short cmd);

// The steps every flash programming starts with: 2101 when not initialised;
// the image read whole into `image` (nothing is sent before that succeeded);
// the flash erased with its waits. Answers 1, or the first failure (a file
// code, or the erase's answer).
int PrepareFlashImage(const char* filename, std::vector<unsigned char>& image);

// A whole flash programming: PrepareFlashImage, then each page in turn, built
// into one reused buffer (building every page first would hold some 29 times
// the image) and handed to `sendPage`, which answers the page's code and may
// set `stop` to end the run. A failing page leaves a gap and the others are
// still sent; the last failing page's code is the answer, 5002 when there is
// no memory for the page.
int ProgramFlashByPage(const char* filename, int (*sendPage)(std::vector<Packet>& page, bool& stop));

ARMCTL_NS_END
