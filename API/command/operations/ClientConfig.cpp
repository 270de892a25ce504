// Client configuration, control mapping and protection zones: whole-record
// reads and writes.
#include "CatalogueConfig.h"
#include "CommandIds.h"
#include "ConfigCodec.h"
#include "Framing.h"
#include "RecordExchange.h"

using namespace API_NS;

API_FN(int, GetClientConfigurations)(ClientConfigurations& response) {
  return ReadRecord(USB_COMMAND_GETCLIENTCONFIG, response, [](int& i, const ByteBuffer& m, ClientConfigurations& o) {
    return DeserializeClientConfiguration(i, m, o, ActuatorCount());
  });
}

API_FN(int, SetClientConfigurations)(ClientConfigurations clientConfigurations) {
  return SendRecord(USB_COMMAND_SETCLIENTCONFIG, SerializeClientConfiguration, clientConfigurations, ActuatorCount());
}

API_FN(int, GetControlMapping)(ControlMappingCharts& Response) {
  return ReadRecord(USB_COMMAND_GETMAPPING, Response, DeserializeControlMappingCharts);
}

API_FN(int, SetControlMapping)(ControlMappingCharts Command) {
  return SendRecord(USB_COMMAND_SETMAPPING, SerializeControlMappingCharts, Command);
}

API_FN(int, GetProtectionZone)(ZoneList& Response) {
  return ReadRecord(USB_COMMAND_GETPROTECTIONZONE, Response, DeserializeZoneList);
}

API_FN(int, SetProtectionZone)(ZoneList Command) {
  return SendRecord(USB_COMMAND_SETPROTECTIONZONE, SerializeZoneList, Command);
}

API_FN(int, EraseAllProtectionZones)() { return SendSetHeaderOnly(USB_COMMAND_ERASEPROTECTIONZONES); }
