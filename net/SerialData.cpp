#include "net/SerialData.h"

SerialData::SerialData()
{
    KL_SERIAL_DATA_ROWS(TOLVEX_PORT_ADD, _);
}

SerialData::~SerialData() = default;
