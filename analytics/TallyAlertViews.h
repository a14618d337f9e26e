#pragma once
// The agent's alerts as the platform's alert views: the application installs
// this at launch, before it starts the agent.

#include <memory>

#include "analytics/TallyUtil.h"

std::shared_ptr<TallyUtil::AlertPresenter> makeTallyAlertViews();
