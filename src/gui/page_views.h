// Which view shows which page: one factory per page's resource id. Later
// pages add one line each to InstallPageViews.
#pragma once
#include <functional>
#include <memory>

#include "gui/page_view.h"

namespace velmara {

using PageViewFactory = std::function<std::unique_ptr<PageView>(WizardPage& page)>;

void RegisterPageView(int resourceId, PageViewFactory factory);
// Null when no view is registered for the id.
std::unique_ptr<PageView> MakePageView(WizardPage& page);
void InstallPageViews();

}  // namespace velmara
