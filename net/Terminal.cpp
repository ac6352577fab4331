#include "net/Terminal.h"

Terminal::~Terminal() = default;
