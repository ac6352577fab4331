#pragma once

#include "debug/ComponentDescription.h"

#include <cstdint>
#include <string>

// The default station address: a locally administered prefix, 0xEF, then bytes 4 and 5 of the first
// host adapter that is not a loopback (0x00 0x02 without one), mixed with the simulation's process and
// the controller's instance number so that simulations running at once differ (0 and 0 leave them).
void defaultStationAddress(uint8_t address[6], uint32_t process = 0, uint32_t instance = 0);
// An address as "%02x:%02x:%02x:%02x:%02x:%02x".
std::string stationAddressText(const uint8_t address[6]);

// The ethernet controller's target information and parameters. Until a factory is made, the default of
// "mac_address" is the built-in address ending in 00:02.
const kl::ComponentDescription& smsc91C111Description();
// Rewrites the default of "mac_address" with the default address of this process and factory (each
// factory's is its own); every factory does.
void publishSMSC91C111DefaultMacAddress();
