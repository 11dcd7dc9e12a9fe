// Opening the caller's port for a remote call.
#pragma once

void SetUpPort();
