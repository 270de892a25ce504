// General information snapshot and the arm's error log.
#include <armctl/CatalogueConfig.h>

#include "ActiveDevice.h"
#include "CommandIds.h"
#include "ConfigCodec.h"
#include "Decode.h"
#include "Framing.h"
#include "RecordExchange.h"

using namespace API_NS;

ARMCTL_FN(int, GetGeneralInformations)(GeneralInformations& Response) {
  return ReadRecord(USB_COMMAND_GETGENERALINFORMATION, Response,
                    [](int& i, const ByteBuffer& m, GeneralInformations& o) {
                      return DeserializeGeneralInformations(i, m, o, ActuatorCount());
                    });
}

ARMCTL_FN(int, GetSystemErrorCount)(unsigned int& Response) {
  return ReadRecord(USB_COMMAND_GETERRORCOUNT, Response, [](int& i, const ByteBuffer& m, unsigned int& o) {
    return DecodeInto(i, m, o, [](ByteReader& r, unsigned int& count) { count = r.UInt(); });
  });
}

ARMCTL_FN(int, GetSystemError)(unsigned int indexError, SystemError& Response) {
  // Where a get request travels with TotalDataSize 1, only the index's low
  // byte would reach the arm, which would then answer with another entry.
  if (!Wire().getRequestCarriesIndex && indexError > 255) return ERROR_INVALID_PARAM;
  Packet request{};
  PrepareGetPacket(request, USB_COMMAND_GETERROR);
  for (int i = 0; i < 4; ++i) request.Data[i] = static_cast<unsigned char>(indexError >> (8 * i));
  return ReadRecord(request, Response, DeserializeSystemError);
}

ARMCTL_FN(int, ClearErrorLog)() { return SendSetHeaderOnly(USB_COMMAND_CLEARERRORLOG); }
