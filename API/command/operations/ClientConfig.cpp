// Client configuration, control mapping and protection zones: whole-record
// reads and writes.
#include <armctl/CatalogueConfig.h>

#include "ActiveDevice.h"
#include "CommandIds.h"
#include "ConfigCodec.h"
#include "Framing.h"
#include "RecordExchange.h"

using namespace API_NS;

// The lambda fits DeserializeClientConfiguration to the (index, message, output) form ReadRecord
// takes, adding ActuatorCount() as a fourth argument read when the reply is decoded.
ARMCTL_FN(int, GetClientConfigurations)(ClientConfigurations& response) {
  return ReadRecord(USB_COMMAND_GETCLIENTCONFIG, response, [](int& i, const ByteBuffer& m, ClientConfigurations& o) {
    return DeserializeClientConfiguration(i, m, o, ActuatorCount());
  });
}

ARMCTL_FN(int, SetClientConfigurations)(ClientConfigurations clientConfigurations) {
  // The actuator count is passed after the record, as in the read above; the mapping and zone
  // setters below send their records without it.
  return SendRecord(USB_COMMAND_SETCLIENTCONFIG, SerializeClientConfiguration, clientConfigurations, ActuatorCount());
}

ARMCTL_FN(int, GetControlMapping)(ControlMappingCharts& Response) {
  return ReadRecord(USB_COMMAND_GETMAPPING, Response, DeserializeControlMappingCharts);
}

ARMCTL_FN(int, SetControlMapping)(ControlMappingCharts Command) {
  return SendRecord(USB_COMMAND_SETMAPPING, SerializeControlMappingCharts, Command);
}

ARMCTL_FN(int, GetProtectionZone)(ZoneList& Response) {
  return ReadRecord(USB_COMMAND_GETPROTECTIONZONE, Response, DeserializeZoneList);
}

ARMCTL_FN(int, SetProtectionZone)(ZoneList Command) {
  return SendRecord(USB_COMMAND_SETPROTECTIONZONE, SerializeZoneList, Command);
}

// Erasing the zones needs no argument, so only the set header is sent and its answer is returned.
ARMCTL_FN(int, EraseAllProtectionZones)() { return SendSetHeaderOnly(USB_COMMAND_ERASEPROTECTIONZONES); }
