// Dialog templates of the main window and the about box.
#pragma once

namespace tollan {

// Registers templates 102 and 100 once per process.
void RegisterMainTemplates();

}  // namespace tollan
