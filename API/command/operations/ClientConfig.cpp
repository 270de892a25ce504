// Client configuration, control mapping and protection zones: whole-record
// reads and writes.
#include "CatalogueConfig.h"
#include "CommandIds.h"
#include "ConfigCodec.h"
#include "Framing.h"
#include "ReadRecord.h"

using namespace API_NS;

API_FN(int, GetClientConfigurations)(ClientConfigurations& response) {
  return ReadRecord(USB_COMMAND_GETCLIENTCONFIG, response, [](int& i, const ByteBuffer& m, ClientConfigurations& o) {
    return DeserializeClientConfiguration(i, m, o, ActuatorCount());
  });
}

API_FN(int, SetClientConfigurations)(ClientConfigurations clientConfigurations) {
  ByteBuffer payload;
  int idx = 0;
  SerializeClientConfiguration(idx, payload, clientConfigurations, ActuatorCount());
  return SendSetMessage(USB_COMMAND_SETCLIENTCONFIG, payload);
}

API_FN(int, GetControlMapping)(ControlMappingCharts& Response) {
  return ReadRecord(USB_COMMAND_GETMAPPING, Response, DeserializeControlMappingCharts);
}

API_FN(int, SetControlMapping)(ControlMappingCharts Command) {
  ByteBuffer payload;
  int idx = 0;
  SerializeControlMappingCharts(idx, payload, Command);
  return SendSetMessage(USB_COMMAND_SETMAPPING, payload);
}

API_FN(int, GetProtectionZone)(ZoneList& Response) {
  return ReadRecord(USB_COMMAND_GETPROTECTIONZONE, Response, DeserializeZoneList);
}

API_FN(int, SetProtectionZone)(ZoneList Command) {
  ByteBuffer payload;
  int idx = 0;
  SerializeZoneList(idx, payload, Command);
  return SendSetMessage(USB_COMMAND_SETPROTECTIONZONE, payload);
}

API_FN(int, EraseAllProtectionZones)() { return SendSetHeaderOnly(USB_COMMAND_ERASEPROTECTIONZONES); }
