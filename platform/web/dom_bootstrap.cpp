// The page's host objects, written in script over a few native calls
// (__host.*). Runs once in every new document before the page's own scripts.
namespace platform::web {

extern const char* const kDomBootstrap = R"JS(
(function (g) {
  var host = g.__host;
  delete g.__host;
  var slice = Array.prototype.slice;
  function hidden(o, name, value) {
    Object.defineProperty(o, name, {value: value, writable: true, configurable: true, enumerable: false});
  }
  hidden(Object.prototype, '__defineGetter__', function (n, f) {
    Object.defineProperty(this, n, {get: f, configurable: true, enumerable: true});
  });
  hidden(Object.prototype, '__defineSetter__', function (n, f) {
    Object.defineProperty(this, n, {set: f, configurable: true, enumerable: true});
  });
  function report(x) { host.log('script error: ' + (x && x.stack ? x.stack : x)); }

  function Event(type) { this.type = String(type || ''); this.defaultPrevented = false; this.bubbles = false; this.cancelable = false; }
  Event.prototype.initEvent = function (t, b, c) { this.type = String(t); this.bubbles = !!b; this.cancelable = !!c; };
  Event.prototype.preventDefault = function () { if (this.cancelable) this.defaultPrevented = true; };
  Event.prototype.stopPropagation = function () { this.__stopped = true; };
  g.Event = Event;

  function addEventListener(t, f) {
    if (typeof f !== 'function' && !(f && typeof f.handleEvent === 'function')) return;
    if (!this.__listeners) hidden(this, '__listeners', {});
    var l = this.__listeners[t] || (this.__listeners[t] = []);
    if (l.indexOf(f) < 0) l.push(f);
  }
  function removeEventListener(t, f) {
    var l = this.__listeners && this.__listeners[t];
    if (!l) return;
    var i = l.indexOf(f);
    if (i >= 0) l.splice(i, 1);
  }
  function fire(target, e) {
    e.currentTarget = target;
    var l = target.__listeners && target.__listeners[e.type];
    if (l) {
      l = l.slice();
      for (var i = 0; i < l.length; i++) {
        try { if (typeof l[i] === 'function') l[i].call(target, e); else l[i].handleEvent(e); } catch (x) { report(x); }
      }
    }
    var h = target['on' + e.type];
    if (typeof h === 'function') { try { if (h.call(target, e) === false) e.preventDefault(); } catch (x) { report(x); } }
  }
  function dispatchEvent(e) {
    if (!e.target) e.target = this;
    var n = this;
    while (n) {
      fire(n, e);
      if (!e.bubbles || e.__stopped) break;
      n = n.parentNode || (n === g.document ? null : (n === g.document.documentElement ? g.document : null));
    }
    if (!e.defaultPrevented && this.__activate) this.__activate(e);
    return !e.defaultPrevented;
  }
  function targetOf(o) {
    hidden(o, 'addEventListener', addEventListener);
    hidden(o, 'removeEventListener', removeEventListener);
    hidden(o, 'dispatchEvent', dispatchEvent);
  }

  function Node() {}
  targetOf(Node.prototype);
  Node.prototype.appendChild = function (c) { return this.insertBefore(c, null); };
  Node.prototype.insertBefore = function (c, ref) {
    if (c.parentNode) c.parentNode.removeChild(c);
    var i = ref ? this.childNodes.indexOf(ref) : -1;
    if (i < 0) this.childNodes.push(c); else this.childNodes.splice(i, 0, c);
    c.parentNode = this;
    if (attached(this)) inserted(c);
    return c;
  };
  Node.prototype.removeChild = function (c) {
    var i = this.childNodes.indexOf(c);
    if (i >= 0) { this.childNodes.splice(i, 1); c.parentNode = null; }
    return c;
  };
  Node.prototype.hasChildNodes = function () { return this.childNodes.length > 0; };
  Object.defineProperty(Node.prototype, 'firstChild', {get: function () { return this.childNodes[0] || null; }});
  Object.defineProperty(Node.prototype, 'lastChild', {get: function () { return this.childNodes[this.childNodes.length - 1] || null; }});
  Object.defineProperty(Node.prototype, 'textContent', {
    get: function () {
      if (this.nodeType === 3) return this.data;
      var s = '';
      for (var i = 0; i < this.childNodes.length; i++) if (this.childNodes[i].nodeType !== 8) s += this.childNodes[i].textContent;
      return s;
    },
    set: function (v) { if (this.nodeType === 3) { this.data = String(v); return; } this.childNodes = []; this.appendChild(new Text(String(v))); }
  });

  function Text(data) { this.nodeType = 3; this.nodeName = '#text'; this.data = data; this.childNodes = []; this.parentNode = null; }
  Text.prototype = Object.create(Node.prototype);
  Object.defineProperty(Text.prototype, 'nodeValue', {get: function () { return this.data; }});
  function Comment(data) { this.nodeType = 8; this.nodeName = '#comment'; this.data = data; this.childNodes = []; this.parentNode = null; }
  Comment.prototype = Object.create(Node.prototype);

  function Element(tag) {
    this.nodeType = 1;
    this.tagName = this.nodeName = String(tag).toUpperCase();
    this.childNodes = [];
    this.parentNode = null;
    hidden(this, '__attrs', {});
    this.style = {};
  }
  Element.prototype = Object.create(Node.prototype);
  g.Element = Element; g.HTMLElement = Element; g.Node = Node;
  Object.defineProperty(Element.prototype, 'children', {get: function () {
    return this.childNodes.filter(function (n) { return n.nodeType === 1; });
  }});
  Element.prototype.getAttribute = function (n) {
    n = String(n).toLowerCase();
    return Object.prototype.hasOwnProperty.call(this.__attrs, n) ? this.__attrs[n] : null;
  };
  Element.prototype.hasAttribute = function (n) { return this.getAttribute(n) !== null; };
  Element.prototype.removeAttribute = function (n) { delete this.__attrs[String(n).toLowerCase()]; };
  Element.prototype.setAttribute = function (n, v) {
    n = String(n).toLowerCase(); v = String(v);
    this.__attrs[n] = v;
    if (n.indexOf('on') === 0 && n.length > 2) { try { this[n] = new Function('event', v); } catch (x) { report(x); } }
    if (n === 'src' && this.tagName === 'IFRAME' && attached(this)) host.navigate(v, 'iframe');
  };
  function reflect(prop, attr) {
    Object.defineProperty(Element.prototype, prop, {
      get: function () { var v = this.getAttribute(attr); return v === null ? '' : v; },
      set: function (v) { this.setAttribute(attr, v); }, configurable: true
    });
  }
  reflect('id', 'id'); reflect('className', 'class'); reflect('name', 'name'); reflect('type', 'type');
  reflect('value', 'value'); reflect('title', 'title'); reflect('target', 'target'); reflect('alt', 'alt');
  ['src', 'href'].forEach(function (p) {
    Object.defineProperty(Element.prototype, p, {
      get: function () { var v = this.getAttribute(p); return v === null ? '' : host.resolve(v); },
      set: function (v) { this.setAttribute(p, v); }
    });
  });
  Element.prototype.getElementsByTagName = function (tag) {
    tag = String(tag).toUpperCase();
    var out = [];
    (function walk(n) {
      for (var i = 0; i < n.childNodes.length; i++) {
        var c = n.childNodes[i];
        if (c.nodeType !== 1) continue;
        if (tag === '*' || c.tagName === tag) out.push(c);
        walk(c);
      }
    })(this);
    return out;
  };
  Object.defineProperty(Element.prototype, 'innerHTML', {
    get: function () { return this.__html !== undefined ? this.__html : ''; },
    set: function (v) {
      this.__html = String(v);
      var old = this.childNodes;
      for (var i = 0; i < old.length; i++) old[i].parentNode = null;
      this.childNodes = [];
      var nodes = host.parseFragment(String(v));
      for (var k = 0; k < nodes.length; k++) this.appendChild(adopt(nodes[k]));
    }
  });
  Element.prototype.click = function () {
    var e = new Event('click');
    e.bubbles = true; e.cancelable = true;
    this.dispatchEvent(e);
  };
  Element.prototype.focus = function () {};
  Element.prototype.blur = function () {};
  hidden(Element.prototype, '__activate', function (e) {
    if (e.type !== 'click') return;
    var a = this;
    while (a && a.tagName !== 'A') a = a.parentNode;
    if (a && a.hasAttribute('href')) host.navigate(a.getAttribute('href'), 'link');
  });

  function attached(n) {
    while (n) { if (n === g.document) return true; n = n.parentNode; }
    return false;
  }
  function inserted(n) {
    if (n.nodeType !== 1) return;
    if (n.tagName === 'IFRAME' && n.hasAttribute('src')) host.navigate(n.getAttribute('src'), 'iframe');
    if (n.tagName === 'SCRIPT' && !n.__ran) {
      n.__ran = true;
      if (n.hasAttribute('src')) host.insertScript(n.getAttribute('src'), true);
      else host.insertScript(n.textContent, false);
    }
    for (var i = 0; i < n.childNodes.length; i++) inserted(n.childNodes[i]);
  }
  // Raw nodes from the host: [tag, [[name, value]...], [children]] or a string (text).
  function adopt(raw, fromSource) {
    if (typeof raw === 'string') return new Text(raw);
    if (raw[0] === '#comment') return new Comment(raw[1]);
    var e = new Element(raw[0]);
    for (var i = 0; i < raw[1].length; i++) {
      var n = raw[1][i][0], v = raw[1][i][1];
      e.__attrs[n] = v;
      if (n.indexOf('on') === 0 && n.length > 2) { try { e[n] = new Function('event', v); } catch (x) { report(x); } }
    }
    if (fromSource) e.__ran = true;
    for (var k = 0; k < raw[2].length; k++) { var c = adopt(raw[2][k], fromSource); c.parentNode = e; e.childNodes.push(c); }
    return e;
  }

  var document = new Node();
  document.nodeType = 9; document.nodeName = '#document';
  document.childNodes = []; document.parentNode = null;
  var root = adopt(host.documentTree(), true);
  document.childNodes.push(root); root.parentNode = document;
  document.documentElement = root;
  document.head = root.getElementsByTagName('head')[0];
  document.body = root.getElementsByTagName('body')[0];
  document.readyState = 'loading';
  document.cookie = '';
  Object.defineProperty(document, 'URL', {get: function () { return host.url(); }});
  Object.defineProperty(document, 'documentURI', {get: function () { return host.url(); }});
  Object.defineProperty(document, 'referrer', {get: function () { return host.referrer(); }});
  Object.defineProperty(document, 'domain', {get: function () { return g.location.hostname; }});
  var title = host.title();
  Object.defineProperty(document, 'title', {get: function () { return title; }, set: function (v) { title = String(v); }});
  document.createElement = function (t) { return new Element(t); };
  document.createTextNode = function (t) { return new Text(String(t)); };
  document.createComment = function (t) { return new Comment(String(t)); };
  document.createEvent = function () { return new Event(''); };
  document.getElementById = function (id) {
    id = String(id);
    var all = root.getElementsByTagName('*');
    for (var i = 0; i < all.length; i++) if (all[i].getAttribute('id') === id) return all[i];
    return null;
  };
  document.getElementsByTagName = function (t) { return root.getElementsByTagName(t); };
  document.write = document.writeln = function () {
    var nodes = host.parseFragment(slice.call(arguments).join(''));
    for (var k = 0; k < nodes.length; k++) document.body.appendChild(adopt(nodes[k]));
  };
  g.document = document;

  function parse(u) {
    var m = /^([^:\/?#]+:)?(\/\/([^\/?#:]*)(:(\d+))?)?([^?#]*)(\?[^#]*)?(#.*)?$/.exec(u) || [];
    return {protocol: m[1] || '', hostname: m[3] || '', port: m[5] || '', pathname: m[6] || '', search: m[7] || '', hash: m[8] || ''};
  }
  var location = {};
  Object.defineProperty(location, 'href', {get: function () { return host.url(); }, set: function (v) { host.navigate(String(v), 'location'); }, enumerable: true});
  ['protocol', 'hostname', 'port', 'pathname', 'search', 'hash'].forEach(function (k) {
    Object.defineProperty(location, k, {get: function () { return parse(host.url())[k]; }, enumerable: true});
  });
  Object.defineProperty(location, 'host', {get: function () { var p = parse(host.url()); return p.hostname + (p.port ? ':' + p.port : ''); }});
  Object.defineProperty(location, 'origin', {get: function () { var p = parse(host.url()); return p.protocol + '//' + location.host; }});
  location.assign = function (v) { host.navigate(String(v), 'location'); };
  location.replace = function (v) { host.navigate(String(v), 'location'); };
  location.reload = function () { host.navigate('', 'reload'); };
  location.toString = function () { return host.url(); };
  var locationProperty = {get: function () { return location; }, set: function (v) { host.navigate(String(v), 'location'); }, configurable: false};
  Object.defineProperty(g, 'location', locationProperty);
  Object.defineProperty(document, 'location', locationProperty);

  g.history = {
    back: function () { host.navigate('', 'back'); },
    forward: function () { host.navigate('', 'forward'); },
    go: function (n) { n = +n || 0; if (n < 0) host.navigate('', 'back'); else if (n > 0) host.navigate('', 'forward'); else host.navigate('', 'reload'); }
  };
  Object.defineProperty(g.history, 'length', {get: function () { return host.historyLength(); }});
  g.navigator = {userAgent: host.userAgent(), appName: 'Netscape', language: 'en-US', platform: 'iPhone', onLine: true, cookieEnabled: true};
  g.window = g.self = g.top = g.parent = g;
  g.frames = [];
  targetOf(g);
  g.orientation = 0;
  g.innerWidth = host.pageWidth();
  g.innerHeight = host.pageHeight();
  g.screen = {width: g.innerWidth, height: g.innerHeight, availWidth: g.innerWidth, availHeight: g.innerHeight};
  g.devicePixelRatio = 1;

  var timers = {}, nextTimer = 1;
  function addTimer(repeat, args) {
    var id = nextTimer++;
    timers[id] = {f: args[0], a: slice.call(args, 2), r: repeat};
    host.setTimer(id, Math.max(0, +args[1] || 0), repeat);
    return id;
  }
  g.setTimeout = function () { return addTimer(false, arguments); };
  g.setInterval = function () { return addTimer(true, arguments); };
  g.clearTimeout = g.clearInterval = function (id) {
    if (timers[id]) { delete timers[id]; host.clearTimer(+id); }
  };
  hidden(g, '__fireTimer', function (id) {
    var t = timers[id];
    if (!t) return;
    if (!t.r) delete timers[id];
    if (typeof t.f === 'function') t.f.apply(g, t.a); else (0, eval)(String(t.f));
  });
  function say() { host.log(slice.call(arguments).join(' ')); }
  g.console = {log: say, info: say, warn: say, error: say, debug: say};
  g.alert = function (m) { host.log('alert: ' + m); };
  g.confirm = function () { return false; };
  g.prompt = function () { return null; };
  g.open = function (u) { if (u) host.navigate(String(u), 'link'); return null; };

  hidden(g, '__documentLoaded', function () {
    document.readyState = 'interactive';
    var ready = new Event('DOMContentLoaded');
    fire(document, ready);
    document.readyState = 'complete';
    var body = document.body;
    // <body onload> is the window's onload.
    if (body && typeof body.onload === 'function' && g.onload === undefined) g.onload = body.onload;
    fire(g, new Event('load'));
  });
})(this);
)JS";

}  // namespace platform::web
