#pragma once
// The page-load timings of full-screen pages ("plpl" from the start of a
// page load, "plpd" from its end), kept the same by the browser and web app.

namespace kite {

void pageDidStartLoad();
void pageDidFinishLoad();

}  // namespace kite
