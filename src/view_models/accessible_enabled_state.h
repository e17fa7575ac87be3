#pragma once

// What a screen reader is told of a control that is drawn disabled.
//
// Qt Quick 6.4 builds the accessible state of an item from its Accessible attached
// properties alone and never looks at `enabled`: a greyed-out button reads as enabled
// through AT-SPI, and pressing it does nothing. install() adds an accessibility factory
// that gives every Qt Quick control (buttons, row delegates, menu items, switches,
// fields) an interface that is Qt Quick's own in every respect but its state, which
// also says "disabled" (and not focusable) whenever the control is not enabled. The
// state is read live, so it is right from the control's first frame and after every
// change (Qt Quick already announces the change; the announcement now carries the
// right value).

namespace accessible_enabled_state {

// Installs the factory; later calls do nothing. Call before the first window shows.
void install();

} // namespace accessible_enabled_state
