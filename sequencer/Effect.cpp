#include "sequencer/Effect.h"

namespace ombrel {

Effect::Effect(Mixer& owner, int32_t trackIndex, bool ticking) : mixer(&owner), track(trackIndex), ticks(ticking) {}

Effect::~Effect() = default;

void Effect::tick(int32_t, int32_t) {}

void Effect::end() {}

} // namespace ombrel
