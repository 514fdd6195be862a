/*
 * Keeps the ordered input pins of a many-to-one stage and hands what reaches each pin, or the
 * output, to the derived class's handlers. Changes to the list take the graph lock for writing,
 * lookups for reading.
 */
#include "audio/ALMultiInput.h"

#include <stdexcept>

namespace kelvaton {

TALMultiInput::TALMultiInput()
    : Output(*this, [this](const TALStageLock& lock, const NotifyPtr& n) { OutputNotify(lock, n); }),
      Format(this, [this] { FormatChanged(); }) {}

// The derived part is already gone here, so a notification arriving now would reach a pure virtual
// handler.
TALMultiInput::~TALMultiInput() {
    // Derived stages disconnect first; this only detaches what is left.
    TALGraphWriteLock graph;
    InputList.clear();
}

std::size_t TALMultiInput::InputCount() const {
    TALGraphReadLock graph;
    return InputList.size();
}

TALOWQueuedAudioSinkPin& TALMultiInput::InputPin(std::size_t index) {
    TALGraphReadLock graph;
    if (index >= InputList.size())
        throw std::out_of_range("input pin index");
    return *InputList[index];
}

TALOWQueuedAudioSinkPin& TALMultiInput::AddInputPin() {
    TALGraphWriteLock graph;
    // The handler needs the pin it belongs to, which exists only after the handler is given.
    auto self = std::make_shared<TALOWQueuedAudioSinkPin*>(nullptr);
    auto pin = std::make_unique<TALOWQueuedAudioSinkPin>(
        *this, [this, self](const TALStageLock& lock, const NotifyPtr& n) { InputNotify(lock, **self, n); });
    *self = pin.get();
    // The list holds pointers, so growing or reordering it leaves the pin's address, which the
    // handler and the caller keep, unchanged.
    InputList.push_back(std::move(pin));
    return **self;
}

void TALMultiInput::RemoveInputPin(std::size_t index) {
    TALGraphWriteLock graph;
    if (index >= InputList.size())
        return;
    InputList[index]->Disconnect();
    InputList.erase(InputList.begin() + static_cast<std::ptrdiff_t>(index));
}

void TALMultiInput::MoveInputPin(std::size_t from, std::size_t to) {
    TALGraphWriteLock graph;
    if (from >= InputList.size() || to >= InputList.size() || from == to)
        return;
    auto pin = std::move(InputList[from]);
    InputList.erase(InputList.begin() + static_cast<std::ptrdiff_t>(from));
    // The target index counts after the removal: moving 0 to 2 in A B C D gives B C A D.
    InputList.insert(InputList.begin() + static_cast<std::ptrdiff_t>(to), std::move(pin));
}

} // namespace kelvaton
