// The peripheral inventory and the gripper status.
#include <armctl/CatalogueMotion.h>
#include <armctl/CommandLayer.h>

#include "CommandIds.h"
#include "Framing.h"
#include "MotionCodec.h"
#include "RecordExchange.h"

using namespace API_NS;

ARMCTL_FN(int, GetPeripheralInventory)(PeripheralInfo* list) {
  if (list == nullptr) return ERROR_INVALID_PARAM;
  if (!m_APIIsInit) return ERROR_API_NOT_INITIALIZED;
  ByteBuffer message;
  const int rc = GetMessage(USB_COMMAND_GETPERIPHERALINVENTORY, message);
  // Whatever the exchange gave, the table first reads as "no device".
  PresetPeripheralInventory(list);
  if (rc != NO_ERROR_ORVANE) return rc;
  int index = 0;
  if (DeserializePeripheralInventory(index, message, list) != NO_ERROR_ORVANE) return ERROR_INVALID_PARAM;
  return rc;
}

ARMCTL_FN(int, GetGripperStatus)(Gripper& Response) {
  return ReadRecord(USB_COMMAND_GETGRIPPERSTATUS, Response, DeserializeGripper);
}
