// The room services' test fixture: the platform emulator, whose every port also serves the
// room-status, room-message and gift-item paths.
#pragma once
#include "testbed/platformserver/PlatformServer.h"

namespace testbed {

using RoomServer = PlatformServer;

}  // namespace testbed
