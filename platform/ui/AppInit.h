#pragma once

/// Process set-up that must follow the creation of the QApplication, shared by both
/// programs and the test runner so that tests start exactly as the programs do.
/// - LC_NUMERIC goes back to "C": every number in files and texts is read and written
///   with a point as decimal separator, whatever the user's locale (Qt sets the
///   locale from the environment when the application object is created).
void UiInitApplication();

/// True when no operator can answer a window: no QApplication, or a window system without a
/// screen (the "offscreen" and "minimal" platforms the tests run on). The default message-box,
/// dialog and popup services then answer at once as if cancelled instead of waiting forever,
/// and nothing is opened in the desktop's programs.
bool UiIsHeadless();
