#pragma once

#include "debug/ComponentDescription.h"

#include <cstdint>
#include <string>

// The default station address: a locally administered prefix, 0xEF, then bytes 4 and 5 of the first
// host adapter that is not a loopback (0x00 0x02 without one). The prefix carries the board's number
// (its low 6 bits, in bits 2-7 of byte 0) and the process id (its low 16 bits, bytes 1 and 2), so
// that the boards of one process differ and boards of two processes meet only when the process ids
// agree in their low 16 bits (0 and 0 leave the prefix 02:00:00).
void defaultStationAddress(uint8_t address[6], uint32_t process = 0, uint32_t board = 0);
// An address as "%02x:%02x:%02x:%02x:%02x:%02x".
std::string stationAddressText(const uint8_t address[6]);

// The ethernet controller's target information and parameters. Until a factory is made, the default of
// "mac_address" is the built-in address ending in 00:02.
const kl::ComponentDescription& smsc91C111Description();
// This process's default address text (board 0's address): the default of "mac_address" once a
// factory is made. A controller given exactly this text keeps its own board's default address.
std::string processDefaultMacAddressText();
// Rewrites the default of "mac_address" with processDefaultMacAddressText(); every factory does.
void publishSMSC91C111DefaultMacAddress();
