// Client configuration, control mapping and protection zones: whole-record
// reads and writes.
#include "CatalogueConfig.h"
#include "CommandIds.h"
#include "ConfigCodec.h"
#include "Framing.h"

using namespace API_NS;

API_FN(int, GetClientConfigurations)(ClientConfigurations& response) {
  ByteBuffer msg;
  int rc = GetMessage(USB_COMMAND_GETCLIENTCONFIG, msg);
  if (rc != NO_ERROR_ORVANE) return rc;
  int idx = 0;
  if (DeserializeClientConfiguration(idx, msg, response, ActuatorCount()) != NO_ERROR_ORVANE)
    return ERROR_INVALID_PARAM;
  return rc;
}

API_FN(int, SetClientConfigurations)(ClientConfigurations clientConfigurations) {
  ByteBuffer payload;
  int idx = 0;
  SerializeClientConfiguration(idx, payload, clientConfigurations, ActuatorCount());
  return SendSetMessage(USB_COMMAND_SETCLIENTCONFIG, payload);
}

API_FN(int, GetControlMapping)(ControlMappingCharts& Response) {
  ByteBuffer msg;
  int rc = GetMessage(USB_COMMAND_GETMAPPING, msg);
  if (rc != NO_ERROR_ORVANE) return rc;
  int idx = 0;
  if (DeserializeControlMappingCharts(idx, msg, Response) != NO_ERROR_ORVANE) return ERROR_INVALID_PARAM;
  return rc;
}

API_FN(int, SetControlMapping)(ControlMappingCharts Command) {
  ByteBuffer payload;
  int idx = 0;
  SerializeControlMappingCharts(idx, payload, Command);
  return SendSetMessage(USB_COMMAND_SETMAPPING, payload);
}

API_FN(int, GetProtectionZone)(ZoneList& Response) {
  ByteBuffer msg;
  int rc = GetMessage(USB_COMMAND_GETPROTECTIONZONE, msg);
  if (rc != NO_ERROR_ORVANE) return rc;
  int idx = 0;
  if (DeserializeZoneList(idx, msg, Response) != NO_ERROR_ORVANE) return ERROR_INVALID_PARAM;
  return rc;
}

API_FN(int, SetProtectionZone)(ZoneList Command) {
  ByteBuffer payload;
  int idx = 0;
  SerializeZoneList(idx, payload, Command);
  return SendSetMessage(USB_COMMAND_SETPROTECTIONZONE, payload);
}

API_FN(int, EraseAllProtectionZones)() { return SendSetHeaderOnly(USB_COMMAND_ERASEPROTECTIONZONES); }
