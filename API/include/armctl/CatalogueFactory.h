// Exported operations: firmware programming, factory data and the arm's own
// network settings. armctl_net exports Ethernet_X, armctl_usb X (see
// ArmctlSpelling.h).
#ifndef ARMCTL_CATALOGUE_FACTORY_H
#define ARMCTL_CATALOGUE_FACTORY_H

#include <armctl/ArmctlSpelling.h>
#include <armctl/OrvaneTypes.h>

// Erases the arm's flash and programs it with the image file `filename`, in
// pages of 2048 bytes; takes about 2 s plus one exchange per page. Answers 1,
// 2101 (not initialised), 5001 (file cannot be opened), 5002 (no memory, or an image too large to address),
// 5003 (short read), the erase's code, or the code of the last page that
// failed. Nothing is sent to the arm before the file has been read whole.
ARMCTL_FN(int, ProgramFlash)(const char* filename);

// Factory data: a wrong or missing password answers 2100 and sends nothing.
ARMCTL_FN(int, SetSerialNumber)(const char* serial, const char* temp);
ARMCTL_FN(int, SetModel)(const char* model, const char* temp);
ARMCTL_FN(int, SetLocalMACAddress)(const unsigned char* mac, const char* temp);

// The arm's network settings. A null record answers 2100 and sends nothing;
// the getter leaves the record untouched unless the whole reply arrived.
ARMCTL_FN(int, SetEthernetConfiguration)(const EthernetConfiguration* config);
ARMCTL_FN(int, GetEthernetConfiguration)(EthernetConfiguration* config);

#endif
