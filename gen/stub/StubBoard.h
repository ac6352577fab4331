#pragma once

namespace kl {
class ComponentFactory;
}

// A small stand-in board until the real one exists: a top component with parameters of each
// type and one processor core "cpu0" (the stub core).
namespace stubboard {

// The getter of the board's top factory, installed with IoT_Halvane_48_NMS::setTopFactoryGetter.
kl::ComponentFactory* StubBoard_GetFactory();

// Values of the top's "fault" parameter: at the first reset the board reports one SystemC error
// ("sc_error"), throws a std::runtime_error ("throw") or an int ("throw_other"); "none" does nothing.
extern const char* const kFaultParameter;
extern const char* const kFaultMessage;

} // namespace stubboard
