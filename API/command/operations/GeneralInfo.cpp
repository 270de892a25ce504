// General information snapshot and the arm's error log.
#include "CatalogueConfig.h"
#include "CommandIds.h"
#include "ConfigCodec.h"
#include "Framing.h"

using namespace API_NS;

API_FN(int, GetGeneralInformations)(GeneralInformations& Response) {
  ByteBuffer msg;
  int rc = GetMessage(USB_COMMAND_GETGENERALINFORMATION, msg);
  if (rc != NO_ERROR_ORVANE) return rc;
  int idx = 0;
  if (DeserializeGeneralInformations(idx, msg, Response, ActuatorCount()) != NO_ERROR_ORVANE)
    return ERROR_INVALID_PARAM;
  return rc;
}

API_FN(int, GetSystemErrorCount)(unsigned int& Response) {
  ByteBuffer msg;
  int rc = GetMessage(USB_COMMAND_GETERRORCOUNT, msg);
  if (rc != NO_ERROR_ORVANE) return rc;
  ByteReader r(msg);
  const unsigned int count = r.UInt();
  if (!r.ok()) return ERROR_INVALID_PARAM;
  Response = count;
  return rc;
}

API_FN(int, GetSystemError)(unsigned int indexError, SystemError& Response) {
  // Where a get request travels with TotalDataSize 1, only the index's low
  // byte would reach the arm, which would then answer with another entry.
  if (!Wire().getRequestCarriesIndex && indexError > 255) return ERROR_INVALID_PARAM;
  Packet request{};
  PrepareGetPacket(request, USB_COMMAND_GETERROR);
  for (int i = 0; i < 4; ++i) request.Data[i] = static_cast<unsigned char>(indexError >> (8 * i));
  ByteBuffer msg;
  int rc = ReceiveMessage(request, msg);
  if (rc != NO_ERROR_ORVANE) return rc;
  int idx = 0;
  if (DeserializeSystemError(idx, msg, Response) != NO_ERROR_ORVANE) return ERROR_INVALID_PARAM;
  return rc;
}

API_FN(int, ClearErrorLog)() { return SendSetHeaderOnly(USB_COMMAND_CLEARERRORLOG); }
