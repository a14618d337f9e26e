http://www.example/page
function FindProxyForURL(url, host) {
  if (isPlainHostName(host) || dnsDomainIs(host, ".local")) return "DIRECT";
  if (isInNet(host, "10.0.0.0", "255.0.0.0") || isInNet(dnsResolve(host), "127.0.0.0", "255.0.0.0")) return "PROXY inner:3128";
  if (shExpMatch(url, "http://*.example/*") && localHostOrDomainIs(host, "www.example")) return "PROXY outer:8080; SOCKS5 s:1080; DIRECT";
  return "HTTPS sec:443";
}