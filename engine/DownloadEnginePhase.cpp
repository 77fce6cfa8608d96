// The engine's phase: which transition is allowed from where, and the change.
#include "engine/DownloadEngine.h"

namespace {

constexpr unsigned Of(EPhase phase) { return 1u << static_cast<unsigned>(phase); }
template <class... Phases>
constexpr unsigned Of(EPhase phase, Phases... more) {
    return Of(phase) | Of(more...);
}

struct PhaseStep {
    ETransition what;
    unsigned from;  // the phases it is allowed from
    EPhase to;      // (MoveEnded: the phase the move left instead)
};

using P = EPhase;
using T = ETransition;
// In the order of ETransition.
constexpr PhaseStep kSteps[] = {
    {T::ChooseFolderFirst, Of(P::Idle), P::Choosing},
    {T::FolderAbandoned, Of(P::Choosing), P::Idle},
    {T::Begin, Of(P::Idle, P::Choosing), P::Starting},
    {T::Started, Of(P::Starting), P::Running},
    {T::AddNext, Of(P::Running, P::Held), P::Adding},
    {T::Added, Of(P::Adding), P::Running},
    {T::HoldNext, Of(P::Running, P::Held, P::Adding), P::Held},
    {T::LastFinished, Of(P::Running), P::Flushing},
    {T::Flushed, Of(P::Flushing), P::OnDisk},
    {T::Completed, Of(P::OnDisk), P::Complete},
    {T::Repair, Of(P::Running, P::Flushing, P::OnDisk, P::Complete), P::Rechecking},
    {T::Rechecked, Of(P::Rechecking, P::MovingThere, P::MovingBack), P::Running},
    {T::MoveAway, Of(P::Running, P::Held, P::Flushing, P::OnDisk, P::Complete, P::Rechecking),
     P::MovingThere},
    {T::MoveBack, Of(P::MovingThere), P::MovingBack},
    {T::MoveEnded, Of(P::MovingThere, P::MovingBack), P::Running},
    {T::Exit, ~Of(P::Exiting), P::Exiting},
};

constexpr bool InEnumOrder() {
    for (std::size_t i = 0; i < std::size(kSteps); ++i)
        if (static_cast<std::size_t>(kSteps[i].what) != i) return false;
    return std::size(kSteps) == static_cast<std::size_t>(T::Exit) + 1;
}
static_assert(InEnumOrder(), "one step per transition, in the enum's order");

}  // namespace

bool CDownloadEngine::Can(ETransition what) const {
    // A check that ends during a move ends the check the move will return to.
    if (what == T::Rechecked && IsMoving()) return m_phaseAfterMove == P::Rechecking;
    return (kSteps[static_cast<std::size_t>(what)].from & Of(m_phase)) != 0;
}

bool CDownloadEngine::Go(ETransition what) {
    if (!Can(what)) return false;
    switch (what) {
        case T::MoveAway:
            // A flush or completion that comes during the move is not waited for:
            // the finished torrent is seen again by the next poll. A check is: until
            // it has ended, a finished status is the one from before it.
            m_phaseAfterMove = m_phase == P::Flushing || m_phase == P::OnDisk ? P::Running : m_phase;
            m_phase = P::MovingThere;
            break;
        case T::Rechecked:
            if (IsMoving()) m_phaseAfterMove = P::Running;
            else m_phase = P::Running;
            break;
        case T::MoveEnded:
            m_phase = m_phaseAfterMove;
            break;
        default:
            m_phase = kSteps[static_cast<std::size_t>(what)].to;
            break;
    }
    return true;
}
