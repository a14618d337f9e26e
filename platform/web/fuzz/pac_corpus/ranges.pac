https://10.1.2.3:8443/x?y
function FindProxyForURL(u, h) {
  if (weekdayRange("MON", "FRI") && timeRange(8, 18)) return "PROXY work:80";
  if (dateRange(1, "JAN", 2000, 31, "DEC", 2100, "GMT")) return "SOCKS " + myIpAddress() + ":1080";
  return isResolvable(h) ? "DIRECT" : "PROXY h:" + dnsDomainLevels(h);
}