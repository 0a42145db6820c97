#pragma once

// Qt's own dialogs, menus and messages in Ukrainian (Yes and No as "Так" and "Ні"), when
// Qt's translations are installed. Returns false when they are not. Needs the
// application object, which keeps the translator.
bool installUkrainianTranslations();
