// The two composite motions: homing and finger initialisation. Fixed
// sequences of ordinary exchanges with waits between them; no lock is held
// across the steps.
#include <armctl/CatalogueMotion.h>
#include <armctl/CommandLayer.h>
#include <unistd.h>

#include "ActiveDevice.h"
#include "CommandIds.h"
#include "FingerDrive.h"
#include "Framing.h"
#include "QueueWait.h"

using namespace API_NS;

namespace {

constexpr useconds_t kModeSwitchWaitUs = 40000;
constexpr useconds_t kQueuePollWaitUs = 100000;
constexpr useconds_t kFingerPassWaitUs = 6000;
constexpr useconds_t kEraseWaitUs = 40000;
constexpr int kMaxFingerPasses = 1000;

bool IsTransportFailure(int rc) { return rc == ERROR_NO_DEVICE_FOUND || rc == ERROR_FUNCTION_NOT_ACCESSIBLE; }

}  // namespace

ARMCTL_FN(int, MoveHome)() {
  if (!m_APIIsInit) return ERROR_API_NOT_INITIALIZED;
  const int result = SendSetHeaderOnly(USB_COMMAND_GOTOREADY);
  usleep(kModeSwitchWaitUs);

  // Wait for the queue to empty. A read that fails delivers no count, so it
  // ends the wait: a silent arm must not hold the caller forever. Nor must
  // an arm that answers but keeps its points queued: the wait has a deadline.
  TrajectoryFIFO fifo{};
  QueueWait wait;
  bool timedOut = false;
  if (ARMCTL_NAME(GetGlobalTrajectoryInfo)(fifo) == NO_ERROR_ORVANE) {
    while (fifo.TrajectoryCount != 0) {
      if (wait.Passed()) {
        timedOut = true;
        break;
      }
      if (ARMCTL_NAME(GetGlobalTrajectoryInfo)(fifo) != NO_ERROR_ORVANE) break;
      wait.Sleep(kQueuePollWaitUs);
    }
  }

  ARMCTL_NAME(SetAngularControl)();
  usleep(kModeSwitchWaitUs);
  ARMCTL_NAME(SetCartesianControl)();
  // A refused homing request says more than the wait that followed it.
  if (timedOut && result == NO_ERROR_ORVANE) return ERROR_COMM_TIMEOUT;
  return result;
}

ARMCTL_FN(int, InitFingers)() {
  if (!m_APIIsInit) return ERROR_API_NOT_INITIALIZED;
  QuickStatus status{};
  int result = ARMCTL_NAME(GetQuickStatus)(status);
  if (result != NO_ERROR_ORVANE) return result;

  PeripheralInfo inventory[MAX_INVENTORY];
  ARMCTL_NAME(GetPeripheralInventory)(inventory);
  int fingerCount = 0;
  for (const PeripheralInfo& p : inventory)
    if (p.Type == PERIPHERAL_TYPE_LINEAR_ACTUATOR_GENERIC || p.Type == PERIPHERAL_TYPE_LINEAR_ACTUATOR_120N)
      ++fingerCount;

  int robotType = -1;
  const bool typeKnown = ActiveDeviceType(robotType) == NO_ERROR_ORVANE;
  const FingerDrive drive = PlanFingerDrive(typeKnown, robotType, fingerCount);
  const int watched = drive.watched;

  TrajectoryPoint point;
  point.InitStruct();
  point.LimitationsActive = 0;
  point.Position.Type = ANGULAR_VELOCITY;
  point.Position.Actuators.InitStruct();
  point.Position.Fingers = drive.velocity;

  auto notReady = [&status, watched]() {
    const unsigned char s[3] = {status.Finger1Status, status.Finger2Status, status.Finger3Status};
    for (int i = 0; i < watched; ++i)
      if (s[i] == 0) return true;
    return false;
  };

  for (int tries = 0; watched > 0 && tries < kMaxFingerPasses && notReady(); ++tries) {
    const int sent = ARMCTL_NAME(SendBasicTrajectory)(point);
    const int read = ARMCTL_NAME(GetQuickStatus)(status);
    usleep(kFingerPassWaitUs);
    // An arm that no longer answers will not report its fingers ready.
    if (IsTransportFailure(sent) || IsTransportFailure(read)) {
      result = IsTransportFailure(sent) ? sent : read;
      break;
    }
  }

  ARMCTL_NAME(EraseAllTrajectories)();
  usleep(kEraseWaitUs);
  return result;
}
