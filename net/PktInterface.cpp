/*
 * Supplies the default handlers, which ignore their message or notification.
 */
#include "net/PktInterface.h"

void MsgInterface::message(int, const std::string&)
{
}

void PktInterface::Listener::packetReceived(PktInterface*)
{
}
