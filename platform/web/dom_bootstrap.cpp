// The page's host objects, written in script over a few native calls
// (__host.*). Runs once in every new document before the page's own scripts.
namespace platform::web {

extern const char* const kDomBootstrap = R"JS(
(function (g) {
  var host = g.__host;
  delete g.__host;
  var MAX_SCRIPT_PICTURES = host.maxScriptPictures;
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
  // An error a listener or a timer threw: logged where it was thrown, and the page goes on.
  function report(x) {
    var text = 'error', file = '', line = 0;
    try {
      text = String(x);
      if (x && typeof x === 'object') { file = String(x.fileName || ''); line = +x.lineNumber || 0; }
    } catch (e) {}
    host.error(text, file, line);
  }
  // A change to what is drawn: the host lays the page out again on its next frame.
  var dirty = false;
  function changed() { reshaped = true; if (!dirty) { dirty = true; host.changed(); } }
  // Only inline styles of drawn elements changed since the last layout: the
  // host may restyle those elements in place of laying out a new document.
  var reshaped = true, restyled = [];
  function styleChanged(el) {
    if (!reshaped && drawn[el.__drawnId] === el) {
      if (!el.__restyled) { hidden(el, '__restyled', true); restyled.push(el); }
      if (!dirty) { dirty = true; host.changed(); }
    } else changed();
  }
  // Whether a listener ran since the flag was last cleared (a touch the page answered).
  var heard = false;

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
        heard = true;
        try { if (typeof l[i] === 'function') l[i].call(target, e); else l[i].handleEvent(e); } catch (x) { report(x); }
      }
    }
    var h = target['on' + e.type];
    if (typeof h === 'function') { heard = true; try { if (h.call(target, e) === false) e.preventDefault(); } catch (x) { report(x); } }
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
    changed();
    if (attached(this)) inserted(c);
    return c;
  };
  Node.prototype.removeChild = function (c) {
    var i = this.childNodes.indexOf(c);
    if (i >= 0) { this.childNodes.splice(i, 1); c.parentNode = null; changed(); }
    return c;
  };
  Node.prototype.replaceChild = function (c, old) {
    if (this.childNodes.indexOf(old) < 0) return old;
    this.insertBefore(c, old);
    return this.removeChild(old);
  };
  Node.prototype.contains = function (n) {
    for (; n; n = n.parentNode) if (n === this) return true;
    return false;
  };
  function sibling(n, step) {
    var p = n.parentNode;
    if (!p) return null;
    return p.childNodes[p.childNodes.indexOf(n) + step] || null;
  }
  Object.defineProperty(Node.prototype, 'nextSibling', {get: function () { return sibling(this, 1); }});
  Object.defineProperty(Node.prototype, 'previousSibling', {get: function () { return sibling(this, -1); }});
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
    set: function (v) {
      if (this.nodeType === 3) { this.data = String(v); return; }
      for (var i = 0; i < this.childNodes.length; i++) this.childNodes[i].parentNode = null;
      this.childNodes = [];
      changed();
      this.appendChild(new Text(String(v)));
    }
  });

  function Text(data) { this.nodeType = 3; this.nodeName = '#text'; hidden(this, '__d', String(data)); this.childNodes = []; this.parentNode = null; }
  Text.prototype = Object.create(Node.prototype);
  var textData = {get: function () { return this.__d; }, set: function (v) { this.__d = String(v); changed(); }};
  Object.defineProperty(Text.prototype, 'data', textData);
  Object.defineProperty(Text.prototype, 'nodeValue', textData);
  function Comment(data) { this.nodeType = 8; this.nodeName = '#comment'; this.data = data; this.childNodes = []; this.parentNode = null; }
  Comment.prototype = Object.create(Node.prototype);

  function Element(tag) {
    hidden(this, '__drawnId', -1);
    this.nodeType = 1;
    this.tagName = this.nodeName = String(tag).toUpperCase();
    this.childNodes = [];
    this.parentNode = null;
    hidden(this, '__attrs', {});
    hidden(this, '__st', {});
  }
  Element.prototype = Object.create(Node.prototype);
  // Inline style: a declaration per property (camel case), drawn with the element.
  function camel(n) { return n.replace(/-([a-z])/g, function (m, c) { return c.toUpperCase(); }); }
  function kebab(n) { return n.replace(/[A-Z]/g, function (c) { return '-' + c.toLowerCase(); }); }
  function parseStyle(st, text) {
    var parts = String(text).split(';');
    for (var i = 0; i < parts.length; i++) {
      var d = parts[i], c = d.indexOf(':');
      if (c < 0) continue;
      var k = d.slice(0, c).trim().toLowerCase(), v = d.slice(c + 1).trim();
      if (k) st[camel(k)] = v;
    }
  }
  function cssText(st) {
    var s = '';
    for (var k in st) if (st[k] !== '') s += (s ? ' ' : '') + kebab(k) + ': ' + st[k] + ';';
    return s;
  }
  function clearStyle(st) { for (var k in st) delete st[k]; }
  function styleOf(el) {
    var st = el.__st;
    var api = {
      setProperty: function (n, v) { st[camel(String(n).toLowerCase())] = v == null ? '' : String(v); styleChanged(el); },
      getPropertyValue: function (n) { var v = st[camel(String(n).toLowerCase())]; return v === undefined ? '' : v; },
      removeProperty: function (n) { var k = camel(String(n).toLowerCase()), v = st[k]; delete st[k]; styleChanged(el); return v === undefined ? '' : v; }
    };
    return new Proxy(st, {
      get: function (o, k) {
        if (k === 'cssText') return cssText(o);
        if (Object.prototype.hasOwnProperty.call(api, k)) return api[k];
        if (k in o) return o[k];
        return typeof k === 'string' ? '' : undefined;
      },
      set: function (o, k, v) {
        if (k === 'cssText') { clearStyle(o); parseStyle(o, v); } else o[k] = v == null ? '' : String(v);
        styleChanged(el);
        return true;
      },
      deleteProperty: function (o, k) { delete o[k]; styleChanged(el); return true; }
    });
  }
  g.Element = Element; g.HTMLElement = Element; g.Node = Node;
  Object.defineProperty(Element.prototype, 'children', {get: function () {
    return this.childNodes.filter(function (n) { return n.nodeType === 1; });
  }});
  Object.defineProperty(Element.prototype, 'style', {
    get: function () { if (!this.__sp) hidden(this, '__sp', styleOf(this)); return this.__sp; },
    set: function (v) { this.style.cssText = v; }
  });
  Element.prototype.getAttribute = function (n) {
    n = String(n).toLowerCase();
    if (n === 'style') { var css = cssText(this.__st); return css || (this.__attrs.style !== undefined ? '' : null); }
    return Object.prototype.hasOwnProperty.call(this.__attrs, n) ? this.__attrs[n] : null;
  };
  Element.prototype.hasAttribute = function (n) { return this.getAttribute(n) !== null; };
  Element.prototype.removeAttribute = function (n) {
    n = String(n).toLowerCase();
    delete this.__attrs[n];
    if (n === 'style') { clearStyle(this.__st); styleChanged(this); } else changed();
  };
  Element.prototype.setAttribute = function (n, v) {
    n = String(n).toLowerCase(); v = String(v);
    this.__attrs[n] = v;
    if (n === 'style') { clearStyle(this.__st); parseStyle(this.__st, v); styleChanged(this); } else changed();
    if (n.indexOf('on') === 0 && n.length > 2) { try { this[n] = new Function('event', v); } catch (x) { report(x); } }
    if (n === 'src' && this.tagName === 'IFRAME' && attached(this)) host.navigate(v, 'iframe');
    if (n === 'src' && this.tagName === 'IMG') requestPicture(this);
    if (n === 'id' && attached(this)) nameGlobal(v);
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
  var textProperty = {get: function () { return this.textContent; }, set: function (v) { this.textContent = v; }};
  Object.defineProperty(Element.prototype, 'text', textProperty);
  Object.defineProperty(Element.prototype, 'innerText', textProperty);
  Object.defineProperty(Element.prototype, 'classList', {get: function () {
    var el = this;
    function list() { var c = el.getAttribute('class'); return c ? c.split(/\s+/).filter(function (x) { return x; }) : []; }
    return {
      add: function () { var l = list(); for (var i = 0; i < arguments.length; i++) if (l.indexOf(String(arguments[i])) < 0) l.push(String(arguments[i])); el.setAttribute('class', l.join(' ')); },
      remove: function () { var r = slice.call(arguments).map(String); el.setAttribute('class', list().filter(function (x) { return r.indexOf(x) < 0; }).join(' ')); },
      contains: function (c) { return list().indexOf(String(c)) >= 0; },
      toggle: function (c, force) {
        c = String(c);
        var has = list().indexOf(c) >= 0, want = force === undefined ? !has : !!force;
        if (want && !has) this.add(c); else if (!want && has) this.remove(c);
        return want;
      },
      item: function (i) { return list()[i] || null; },
      get length() { return list().length; }
    };
  }});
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
      changed();
      // Scripts set as markup never run.
      for (var k = 0; k < nodes.length; k++) this.appendChild(adopt(nodes[k], 'inert'));
    }
  });
  Element.prototype.getElementsByClassName = function (c) {
    c = String(c);
    return this.getElementsByTagName('*').filter(function (e) { return e.classList.contains(c); });
  };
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
  function runnable(s) {
    var t = s.getAttribute('type');
    if (!t) return true;
    t = t.toLowerCase();
    return t.indexOf('javascript') >= 0 || t.indexOf('ecmascript') >= 0;
  }
  // Script elements with a src, by the token their load or error comes back with.
  var scriptTokens = {}, nextToken = 1;
  function scriptToken(s) { var t = nextToken++; scriptTokens[t] = s; return t; }
  hidden(g, '__scriptDone', function (s) {
    var a = String(s).split(' '), el = scriptTokens[a[1]];
    delete scriptTokens[a[1]];
    if (el) fire(el, new Event(a[0] === '1' ? 'load' : 'error'));
  });
  function inserted(n) {
    if (n.nodeType !== 1) return;
    if (n.__attrs.id) nameGlobal(n.__attrs.id);
    if (n.tagName === 'IFRAME' && n.hasAttribute('src')) host.navigate(n.getAttribute('src'), 'iframe');
    if (n.tagName === 'SCRIPT' && !n.__ran) {
      hidden(n, '__ran', true);
      if (runnable(n)) {
        var src = n.hasAttribute('src') ? n.getAttribute('src') : null;
        // Written into the page as it loads: it runs in its place, and what
        // follows it waits (an inline one waits too once one is waiting).
        if (writing && (src !== null || blockedOn) &&
            host.insertScript(src === null ? n.textContent : src, src !== null, blockers.length, src === null ? 0 : scriptToken(n))) {
          blockers.push(n);
          if (!blockedOn) blockedOn = n;
        } else if (src !== null) {
          host.insertScript(src, true, -1, scriptToken(n));
        } else {
          var saved = writePoint, current = document.currentScript;
          if (document.readyState === 'loading') writePoint = n;
          document.currentScript = n;
          host.insertScript(n.textContent, false, -1, 0);
          flushWrites();
          // What it wrote (if anything) is where writing goes on.
          if (writePoint === n || document.readyState !== 'loading') writePoint = saved;
          document.currentScript = current;
        }
      }
    }
    for (var i = 0; i < n.childNodes.length; i++) inserted(n.childNodes[i]);
  }
  // Raw nodes from the host: [tag, [[name, value]...], [children]] or a string
  // (text). Scripts of the page's source have run (or will, in order); those
  // of markup set as innerHTML ('inert') never do.
  function adopt(raw, how) {
    if (typeof raw === 'string') return new Text(raw);
    if (raw[0] === '#comment') return new Comment(raw[1]);
    var e = new Element(raw[0]), fromSource = how === true;
    if (fromSource && e.tagName === 'SCRIPT') sourceScripts.push(e);
    for (var i = 0; i < raw[1].length; i++) {
      var n = raw[1][i][0], v = raw[1][i][1];
      e.__attrs[n] = v;
      if (n === 'style') parseStyle(e.__st, v);
      if (n.indexOf('on') === 0 && n.length > 2) { try { e[n] = new Function('event', v); } catch (x) { report(x); } }
    }
    if (how && e.tagName === 'SCRIPT') hidden(e, '__ran', true);
    for (var k = 0; k < raw[2].length; k++) { var c = adopt(raw[2][k], how); c.parentNode = e; e.childNodes.push(c); }
    return e;
  }

  var sourceScripts = [];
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
  function findId(n, id) {
    for (var i = 0; i < n.childNodes.length; i++) {
      var c = n.childNodes[i];
      if (c.nodeType !== 1) continue;
      if (c.__attrs.id === id) return c;
      if ((c = findId(c, id))) return c;
    }
    return null;
  }
  document.getElementById = function (id) { id = String(id); return root.__attrs.id === id ? root : findId(root, id); };
  document.getElementsByTagName = function (t) { return root.getElementsByTagName(t); };
  document.getElementsByClassName = function (c) { return root.getElementsByClassName(c); };
  // While the page loads, markup written goes in after the script that writes it
  // (a tag split over two writes waits for its end); afterwards, at the body's
  // end. A script with a src written while the page loads runs in its place
  // before anything after it: what was written after it waits in `holds` (the
  // nodes, the text written since, and where they go) until it has run.
  var writePoint = null, writeBuffer = '', writing = false, blockedOn = null, blockers = [], holds = [];
  // What the head cannot hold, written there, starts the body (in the order written).
  var headOnly = /^(SCRIPT|STYLE|LINK|META|TITLE|BASE|NOSCRIPT)$/, spilled = null;
  function placeNodes(nodes, parent, before) {
    var was = writing;
    writing = document.readyState === 'loading';
    try {
      for (var k = 0; k < nodes.length; k++) {
        var n = adopt(nodes[k]), mark = writePoint, p = parent || (writePoint && writePoint.parentNode), ref = null;
        if (parent) ref = before && before.parentNode === parent ? before : null;
        else if (p) ref = writePoint.nextSibling;
        if (p && p === document.head && document.body &&
            (n.nodeType === 1 ? !headOnly.test(n.tagName) : n.nodeType === 3 && /\S/.test(n.__d))) {
          p = document.body;
          ref = spilled && spilled.parentNode === p ? spilled.nextSibling : p.firstChild;
          spilled = n;
        }
        if (p) p.insertBefore(n, ref);
        else document.body.appendChild(n);
        // (unless a script in it wrote after it)
        if (writePoint === mark) writePoint = n;
        if (blockedOn) {
          holds.push({nodes: nodes.slice(k + 1), text: '', parent: n.parentNode, before: n.nextSibling});
          return false;
        }
      }
    } finally {
      writing = was;
    }
    return true;
  }
  function flushWrites() {
    if (!writeBuffer || blockedOn) return;
    var text = writeBuffer;
    writeBuffer = '';
    placeNodes(host.parseFragment(text));
  }
  function write(text) {
    if (blockedOn && holds.length) { holds[holds.length - 1].text += text; return; }
    writeBuffer += text;
    if (writeBuffer.lastIndexOf('<') <= writeBuffer.lastIndexOf('>')) flushWrites();
  }
  document.write = function () { write(slice.call(arguments).join('')); };
  document.writeln = function () { write(slice.call(arguments).join('') + '\n'); };
  document.currentScript = null;
  // i: a source script's number, or "w" and a written one's.
  hidden(g, '__scriptStarts', function (i) {
    i = String(i);
    flushWrites();
    if (i.charAt(0) === 'w') {
      blockedOn = null;
      writePoint = document.currentScript = blockers[+i.slice(1)] || null;
    } else {
      writePoint = document.currentScript = sourceScripts[+i] || null;
    }
  });
  hidden(g, '__scriptEnded', function (i) {
    flushWrites();
    document.currentScript = null;
    // What a written script wrote stays the point the next writes follow.
    if (String(i).charAt(0) !== 'w') writePoint = null;
  });
  // The written scripts have run: what waited goes in, and is read on.
  hidden(g, '__unblock', function () {
    while (!blockedOn && holds.length) {
      var h = holds.pop();
      writePoint = null;
      if (!placeNodes(h.nodes, h.parent, h.before)) { holds[holds.length - 1].text += h.text; return; }
      if (!writePoint) writePoint = h.before && h.before.parentNode === h.parent ? h.before.previousSibling : h.parent && h.parent.lastChild;
      writeBuffer = h.text + writeBuffer;
      flushWrites();
    }
  });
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
  Object.defineProperty(g, 'innerWidth', {get: function () { return host.pageWidth(); }, configurable: true});
  Object.defineProperty(g, 'innerHeight', {get: function () { return host.pageHeight(); }, configurable: true});
  g.screen = {width: g.innerWidth, height: g.innerHeight, availWidth: g.innerWidth, availHeight: g.innerHeight};
  hidden(g, '__resized', function () {
    g.screen.width = g.screen.availWidth = g.innerWidth;
    g.screen.height = g.screen.availHeight = g.innerHeight;
    fire(g, new Event('resize'));
  });
  g.devicePixelRatio = 1;

  var timers = {}, nextTimer = 1;
  function addTimer(repeat, args) {
    var id = nextTimer++;
    timers[id] = {f: args[0], a: slice.call(args, 2), r: repeat};
    if (!host.setTimer(id, Math.max(0, +args[1] || 0), repeat)) delete timers[id];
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

  // --- Elements by id on the window ------------------------------------------------
  // An element with an id is window[id] (and a global name) unless a script
  // has that name; assigning the name makes it the script's.
  var named = {};
  function nameGlobal(id) {
    id = String(id);
    if (!id || named['#' + id] || id in g) return;
    named['#' + id] = true;
    Object.defineProperty(g, id, {
      configurable: true, enumerable: false,
      get: function () { return document.getElementById(id) || undefined; },
      set: function (v) { delete named['#' + id]; Object.defineProperty(g, id, {value: v, writable: true, enumerable: true, configurable: true}); }
    });
  }

  // --- Selectors --------------------------------------------------------------------
  // CSS selectors as pages of the time use them: type, universal, #id, .class,
  // attributes ([a] [a=v] ~= |= ^= $= *=, with an i flag), the combinators
  // (descendant, > + ~), groups, and the structural and simple state
  // pseudo-classes, :not() of a selector list. Pseudo-elements match nothing.
  function selectorError(text) {
    var e = new Error("'" + text + "' is not a valid selector");
    e.name = 'SyntaxError'; e.code = 12;
    return e;
  }
  function elementSiblings(el) {
    var p = el.parentNode;
    return p ? p.childNodes.filter(function (c) { return c.nodeType === 1; }) : [el];
  }
  function previousElement(el) {
    var p = el.parentNode;
    if (!p) return null;
    for (var i = p.childNodes.indexOf(el) - 1; i >= 0; i--) if (p.childNodes[i].nodeType === 1) return p.childNodes[i];
    return null;
  }
  function nth(arg) {
    var a = String(arg).replace(/\s+/g, '').toLowerCase(), m;
    if (a === 'odd') return [2, 1];
    if (a === 'even') return [2, 0];
    if ((m = /^([+-]?\d*)n([+-]\d+)?$/.exec(a))) return [m[1] === '' || m[1] === '+' ? 1 : m[1] === '-' ? -1 : +m[1], m[2] ? +m[2] : 0];
    if (/^[+-]?\d+$/.test(a)) return [0, +a];
    throw 0;
  }
  function nthPseudo(arg, last, ofType) {
    var f = nth(arg), a = f[0], b = f[1];
    return function (el) {
      var sibs = elementSiblings(el);
      if (ofType) sibs = sibs.filter(function (s) { return s.tagName === el.tagName; });
      var pos = sibs.indexOf(el);
      pos = last ? sibs.length - pos : pos + 1;
      if (a === 0) return pos === b;
      return (pos - b) / a >= 0 && (pos - b) % a === 0;
    };
  }
  var formTags = {BUTTON: 1, INPUT: 1, SELECT: 1, TEXTAREA: 1, OPTION: 1, OPTGROUP: 1, FIELDSET: 1};
  var scopeElement = null;
  function pseudo(name, arg, isElement) {
    if (/^(before|after|first-line|first-letter)$/.test(name) || (isElement && /^(selection|placeholder|marker)$/.test(name))) {
      if (arg !== null) throw 0;
      return function () { return false; };
    }
    if (isElement) throw 0;
    if (arg !== null) {
      if (name === 'not') { var inner = parseSelector(arg); return function (el) { return !matchesAny(el, inner); }; }
      if (name === 'nth-child') return nthPseudo(arg, false, false);
      if (name === 'nth-last-child') return nthPseudo(arg, true, false);
      if (name === 'nth-of-type') return nthPseudo(arg, false, true);
      if (name === 'nth-last-of-type') return nthPseudo(arg, true, true);
      throw 0;
    }
    switch (name) {
      case 'first-child': return nthPseudo('1', false, false);
      case 'last-child': return nthPseudo('1', true, false);
      case 'only-child': return function (el) { return elementSiblings(el).length === 1; };
      case 'first-of-type': return nthPseudo('1', false, true);
      case 'last-of-type': return nthPseudo('1', true, true);
      case 'only-of-type': return function (el) { return elementSiblings(el).filter(function (s) { return s.tagName === el.tagName; }).length === 1; };
      case 'empty': return function (el) { return !el.childNodes.some(function (c) { return c.nodeType === 1 || (c.nodeType === 3 && c.__d !== ''); }); };
      case 'root': return function (el) { return el === root; };
      case 'scope': return function (el) { return el === scopeElement; };
      case 'checked': return function (el) { return el.hasAttribute(el.tagName === 'OPTION' ? 'selected' : 'checked'); };
      case 'disabled': return function (el) { return !!formTags[el.tagName] && el.hasAttribute('disabled'); };
      case 'enabled': return function (el) { return !!formTags[el.tagName] && !el.hasAttribute('disabled'); };
      case 'link': case 'any-link': return function (el) { return (el.tagName === 'A' || el.tagName === 'AREA') && el.hasAttribute('href'); };
      case 'visited': case 'hover': case 'active': case 'focus': case 'target': return function () { return false; };
    }
    throw 0;
  }
  var selectorCache = {}, selectorsCached = 0;
  function parseSelector(text) {
    text = String(text);
    var hit = selectorCache['#' + text];
    if (hit) return hit;
    var i = 0, n = text.length;
    function blank() { var s = i; while (i < n && /[ \t\n\r\f]/.test(text.charAt(i))) i++; return i > s; }
    function ident() {
      var out = '';
      while (i < n) {
        var c = text.charAt(i);
        if (c === '\\') {
          var hex = /^[0-9a-fA-F]{1,6} ?/.exec(text.slice(i + 1, i + 8));
          if (hex) { out += String.fromCharCode(parseInt(hex[0], 16)); i += 1 + hex[0].length; }
          else if (i + 1 < n) { out += text.charAt(i + 1); i += 2; }
          else throw 0;
        } else if (/[A-Za-z0-9_-]/.test(c) || c.charCodeAt(0) > 127) { out += c; i++; }
        else break;
      }
      if (/^(-?\d|--)/.test(out) && text.charAt(i - out.length - 1) !== '\\') throw 0;
      return out;
    }
    function quoted() {
      var q = text.charAt(i++), out = '';
      while (i < n && text.charAt(i) !== q) {
        if (text.charAt(i) === '\\' && i + 1 < n) i++;
        out += text.charAt(i++);
      }
      if (i >= n) throw 0;
      i++;
      return out;
    }
    function compound() {
      var c = {tag: null, id: null, cls: [], attrs: [], pseudo: []}, any = false, v;
      if (text.charAt(i) === '*') { i++; any = true; }
      else if ((v = ident())) { c.tag = v.toUpperCase(); any = true; }
      for (;;) {
        var ch = text.charAt(i);
        if (ch === '#') { i++; if (!(v = ident())) throw 0; c.id = v; }
        else if (ch === '.') { i++; if (!(v = ident())) throw 0; c.cls.push(v); }
        else if (ch === '[') {
          i++; blank();
          var name = ident().toLowerCase(), op = '', value = null, fold = false;
          if (!name) throw 0;
          blank();
          var m = /^[~|^$*]?=/.exec(text.slice(i, i + 2));
          if (m) {
            op = m[0]; i += op.length; blank();
            value = text.charAt(i) === '"' || text.charAt(i) === "'" ? quoted() : ident();
            if (!value && op !== '=') value = '';
            blank();
            if (/[iI]/.test(text.charAt(i))) { fold = true; i++; blank(); }
          }
          if (text.charAt(i) !== ']') throw 0;
          i++;
          c.attrs.push({name: name, op: op, value: fold && value ? value.toLowerCase() : value, fold: fold});
        } else if (ch === ':') {
          i++;
          var element = text.charAt(i) === ':';
          if (element) i++;
          var p = ident().toLowerCase(), arg = null;
          if (!p) throw 0;
          if (text.charAt(i) === '(') {
            var depth = 1, start = ++i;
            while (i < n && depth) { ch = text.charAt(i++); if (ch === '(') depth++; else if (ch === ')') depth--; }
            if (depth) throw 0;
            arg = text.slice(start, i - 1);
          }
          c.pseudo.push(pseudo(p, arg, element));
        } else break;
        any = true;
      }
      if (!any) throw 0;
      return c;
    }
    var groups = [];
    try {
      blank();
      for (;;) {
        var chain = [compound()];
        for (;;) {
          var spaced = blank(), ch = text.charAt(i);
          if (ch === '>' || ch === '+' || ch === '~') { i++; blank(); chain.push(ch, compound()); }
          else if (spaced && i < n && ch !== ',') chain.push(' ', compound());
          else break;
        }
        groups.push(chain);
        if (i >= n) break;
        if (text.charAt(i) !== ',') throw 0;
        i++; blank();
      }
    } catch (e) {
      if (e === 0) throw selectorError(text);
      throw e;
    }
    if (++selectorsCached > 500) { selectorCache = {}; selectorsCached = 0; }
    return (selectorCache['#' + text] = groups);
  }
  function attributeMatches(el, a) {
    var v = el.getAttribute(a.name);
    if (v === null) return false;
    if (!a.op) return true;
    var want = a.value;
    if (a.fold) v = v.toLowerCase();
    switch (a.op) {
      case '=': return v === want;
      case '~=': return want !== '' && !/\s/.test(want) && (' ' + v.replace(/\s+/g, ' ') + ' ').indexOf(' ' + want + ' ') >= 0;
      case '|=': return v === want || v.indexOf(want + '-') === 0;
      case '^=': return want !== '' && v.indexOf(want) === 0;
      case '$=': return want !== '' && v.length >= want.length && v.slice(v.length - want.length) === want;
      case '*=': return want !== '' && v.indexOf(want) >= 0;
    }
    return false;
  }
  function compoundMatches(el, c) {
    if (c.tag && el.tagName !== c.tag) return false;
    if (c.id !== null && el.__attrs.id !== c.id) return false;
    if (c.cls.length) {
      var have = ' ' + (el.__attrs['class'] || '').replace(/\s+/g, ' ') + ' ';
      for (var k = 0; k < c.cls.length; k++) if (have.indexOf(' ' + c.cls[k] + ' ') < 0) return false;
    }
    for (k = 0; k < c.attrs.length; k++) if (!attributeMatches(el, c.attrs[k])) return false;
    for (k = 0; k < c.pseudo.length; k++) if (!c.pseudo[k](el)) return false;
    return true;
  }
  function chainMatches(el, chain, k) {
    if (!el || el.nodeType !== 1 || !compoundMatches(el, chain[k])) return false;
    if (k === 0) return true;
    var how = chain[k - 1], p;
    if (how === '>') return chainMatches(el.parentNode, chain, k - 2);
    if (how === '+') return chainMatches(previousElement(el), chain, k - 2);
    if (how === '~') { for (p = previousElement(el); p; p = previousElement(p)) if (chainMatches(p, chain, k - 2)) return true; return false; }
    for (p = el.parentNode; p && p.nodeType === 1; p = p.parentNode) if (chainMatches(p, chain, k - 2)) return true;
    return false;
  }
  function matchesAny(el, groups) {
    for (var k = 0; k < groups.length; k++) if (chainMatches(el, groups[k], groups[k].length - 1)) return true;
    return false;
  }
  function nodeList(items) { hidden(items, 'item', function (i) { return this[i] || null; }); return items; }
  function query(scope, text, one) {
    var groups = parseSelector(text), out = [];
    scopeElement = scope.nodeType === 9 ? root : scope;
    (function walk(n) {
      for (var i = 0; i < n.childNodes.length && !(one && out.length); i++) {
        var c = n.childNodes[i];
        if (c.nodeType !== 1) continue;
        if (matchesAny(c, groups)) out.push(c);
        walk(c);
      }
    })(scope);
    return one ? out[0] || null : nodeList(out);
  }
  Node.prototype.querySelector = function (s) { return query(this, s, true); };
  Node.prototype.querySelectorAll = function (s) { return query(this, s, false); };
  Element.prototype.matches = Element.prototype.webkitMatchesSelector = function (s) {
    var groups = parseSelector(s);
    scopeElement = this;
    return matchesAny(this, groups);
  };

  // --- The layout, as scripts read it ------------------------------------------------------
  // Boxes and styles come from the view's layout of the document as it now
  // stands (laid out again first when it changed); a view that lays nothing
  // out gives empty boxes. The page is never scrolled.
  function boxOf(el) {
    if (!el || el.nodeType !== 1 || !root.contains(el)) return null;
    host.layout();
    return drawn[el.__drawnId] === el ? host.box(el.__drawnId) || null : null;
  }
  function computed(el, name) {
    if (!el || el.nodeType !== 1 || !root.contains(el)) return '';
    host.layout();
    var v = drawn[el.__drawnId] === el ? host.style(el.__drawnId, name) : undefined;
    if (v !== undefined) return v;
    v = el.__st[camel(name)];
    return v === undefined ? '' : v;
  }
  function clientRect(b) {
    return b ? {left: b[0], top: b[1], width: b[2], height: b[3], right: b[0] + b[2], bottom: b[1] + b[3]}
             : {left: 0, top: 0, width: 0, height: 0, right: 0, bottom: 0};
  }
  Element.prototype.getBoundingClientRect = function () { return clientRect(boxOf(this)); };
  Element.prototype.getClientRects = function () { var b = boxOf(this); return nodeList(b ? [clientRect(b)] : []); };
  function offsetParent(el) {
    if (!boxOf(el) || el === root || el === document.body || computed(el, 'position') === 'fixed') return null;
    var self = computed(el, 'position');
    for (var p = el.parentNode; p && p.nodeType === 1; p = p.parentNode) {
      if (p === document.body || computed(p, 'position') !== 'static') return p;
      if (self === 'static' && (p.tagName === 'TD' || p.tagName === 'TH' || p.tagName === 'TABLE')) return p;
    }
    return null;
  }
  function offset(el, k) {
    var b = boxOf(el);
    if (!b) return 0;
    var p = offsetParent(el), pb = p && p !== document.body ? boxOf(p) : null;
    return pb ? b[k] - pb[k] - pb[4 + k] : b[k];
  }
  function getter(name, f) { Object.defineProperty(Element.prototype, name, {get: f, configurable: true}); }
  getter('offsetParent', function () { return offsetParent(this); });
  getter('offsetLeft', function () { return offset(this, 0); });
  getter('offsetTop', function () { return offset(this, 1); });
  getter('offsetWidth', function () { var b = boxOf(this); return b ? Math.round(b[2]) : 0; });
  getter('offsetHeight', function () { var b = boxOf(this); return b ? Math.round(b[3]) : 0; });
  // The root's client area is the view's.
  getter('clientWidth', function () { if (this === root) return g.innerWidth; var b = boxOf(this); return b && !b[12] ? b[2] - b[4] - b[6] : 0; });
  getter('clientHeight', function () { if (this === root) return g.innerHeight; var b = boxOf(this); return b && !b[12] ? b[3] - b[5] - b[7] : 0; });
  getter('clientLeft', function () { var b = boxOf(this); return b && !b[12] ? b[4] : 0; });
  getter('clientTop', function () { var b = boxOf(this); return b && !b[12] ? b[5] : 0; });
  ['scrollTop', 'scrollLeft'].forEach(function (name) {
    Object.defineProperty(Element.prototype, name, {get: function () { return 0; }, set: function () {}, configurable: true});
  });
  g.pageXOffset = g.pageYOffset = g.scrollX = g.scrollY = 0;
  g.scrollTo = g.scrollBy = g.scroll = function () {};
  g.getComputedStyle = function (el) {
    if (!el || el.nodeType !== 1) throw new TypeError('getComputedStyle needs an element');
    function value(name) { return computed(el, String(name).toLowerCase()); }
    return new Proxy({}, {
      get: function (o, k) {
        if (k === 'getPropertyValue') return value;
        if (typeof k !== 'string' || k === 'length') return k === 'length' ? 0 : undefined;
        return value(k === 'cssFloat' ? 'float' : kebab(k));
      }
    });
  };

  // --- Pictures ------------------------------------------------------------------------
  // An img loads when its src is set (drawn or not); what arrived is kept by
  // URL: [ok, width, height].
  var pictures = {}, waiting = {}, picturesAsked = 0;
  function Image(width, height) {
    var e = new Element('img');
    if (width !== undefined) e.setAttribute('width', width);
    if (height !== undefined) e.setAttribute('height', height);
    return e;
  }
  Image.prototype = Element.prototype;
  g.Image = Image;
  function requestPicture(img) {
    var u = img.src;
    delete img.__imageDone;
    if (!u) return;
    if (pictures['#' + u]) {
      g.setTimeout(function () { if (img.src === u && img.__imageDone !== u) imageEvent(img, pictures['#' + u][0]); }, 0);
      return;
    }
    var list = waiting['#' + u];
    if (list) { if (list.indexOf(img) < 0) list.push(img); return; }
    waiting['#' + u] = [img];
    if (++picturesAsked > MAX_SCRIPT_PICTURES) {
      g.setTimeout(function () { g.__imageDone('0 0 0 ' + u); }, 0);
      return;
    }
    host.loadPicture(u);
  }
  function pictureSize(img, k) {
    var p = pictures['#' + img.src];
    return p && p[0] ? p[1 + k] : 0;
  }
  ['width', 'height'].forEach(function (name, k) {
    Object.defineProperty(Element.prototype, name, {
      get: function () {
        var a = this.getAttribute(name);
        if (this.tagName !== 'IMG') return a === null ? undefined : a;
        var b = boxOf(this);
        if (b) return b[2 + k] - b[4 + k] - b[6 + k] - b[8 + k] - b[10 + k];
        return a !== null && isFinite(parseInt(a, 10)) ? parseInt(a, 10) : pictureSize(this, k);
      },
      set: function (v) { this.setAttribute(name, v); }, configurable: true
    });
  });
  getter('naturalWidth', function () { return pictureSize(this, 0); });
  getter('naturalHeight', function () { return pictureSize(this, 1); });
  getter('complete', function () { return !this.src || !!pictures['#' + this.src]; });

  // --- Storage ---------------------------------------------------------------------------
  function storage(local) {
    function quota() {
      var e = new Error('the storage of this page is full');
      e.name = 'QuotaExceededError'; e.code = 22;
      return e;
    }
    var api = {
      getItem: function (k) { var v = host.storage(local, 'get', String(k)); return v === undefined ? null : v; },
      setItem: function (k, v) { if (!host.storage(local, 'set', String(k), String(v))) throw quota(); },
      removeItem: function (k) { host.storage(local, 'remove', String(k)); },
      clear: function () { host.storage(local, 'clear'); },
      key: function (i) { var v = host.storage(local, 'key', +i || 0); return v === undefined ? null : v; }
    };
    function own(k) { return Object.prototype.hasOwnProperty.call(api, k); }
    // The engine lists a proxy's keys as far as its target has them: the
    // target is brought up to the items whenever they are listed.
    return new Proxy({}, {
      get: function (o, k) {
        if (k === 'length') return host.storage(local, 'length');
        if (own(k) || typeof k !== 'string') return api[k];
        return host.storage(local, 'get', k);
      },
      set: function (o, k, v) { if (!own(k)) api.setItem(k, v); return true; },
      has: function (o, k) { return own(k) || host.storage(local, 'get', String(k)) !== undefined; },
      deleteProperty: function (o, k) { api.removeItem(k); return true; },
      ownKeys: function (o) {
        var keys = host.storage(local, 'keys');
        for (var k in o) delete o[k];
        for (var i = 0; i < keys.length; i++) o[keys[i]] = host.storage(local, 'get', keys[i]);
        return keys;
      }
    });
  }
  var localStore, sessionStore;
  Object.defineProperty(g, 'localStorage', {get: function () { return localStore || (localStore = storage(true)); }, configurable: true});
  Object.defineProperty(g, 'sessionStorage', {get: function () { return sessionStore || (sessionStore = storage(false)); }, configurable: true});

  // --- XMLHttpRequest ---------------------------------------------------------------------
  // Asynchronous only; the answer is text.
  var requests = {}, nextRequest = 1;
  function domError(name, code, message) { var e = new Error(message); e.name = name; e.code = code; return e; }
  var forbiddenHeader = /^(accept-charset|accept-encoding|access-control-request-headers|access-control-request-method|connection|content-length|cookie|cookie2|date|dnt|expect|host|keep-alive|origin|referer|te|trailer|transfer-encoding|upgrade|user-agent|via|proxy-.*|sec-.*)$/i;
  function XMLHttpRequest() {
    this.readyState = 0; this.status = 0; this.statusText = '';
    this.responseText = ''; this.response = ''; this.responseType = ''; this.responseXML = null; this.responseURL = '';
    this.timeout = 0; this.withCredentials = false;
    this.upload = {};
    targetOf(this.upload);
    hidden(this, '__id', 0);
    hidden(this, '__sent', false);
    hidden(this, '__headers', []);
    hidden(this, '__answer', []);
  }
  var XHR = XMLHttpRequest.prototype;
  targetOf(XHR);
  ['UNSENT', 'OPENED', 'HEADERS_RECEIVED', 'LOADING', 'DONE'].forEach(function (name, k) { XMLHttpRequest[name] = XHR[name] = k; });
  function progress(x, type) { var e = new Event(type); e.target = x; e.lengthComputable = false; e.loaded = x.responseText.length; e.total = 0; fire(x, e); }
  function state(x, s) { x.readyState = s; var e = new Event('readystatechange'); e.target = x; fire(x, e); }
  XHR.open = function (method, url, async) {
    method = String(method);
    var upper = method.toUpperCase();
    if (!/^[!#$%&'*+.^_`|~0-9A-Za-z-]+$/.test(method)) throw domError('SyntaxError', 12, "'" + method + "' is not a valid HTTP method");
    if (/^(CONNECT|TRACE|TRACK)$/.test(upper)) throw domError('SecurityError', 18, "'" + method + "' HTTP method is unsupported");
    if (/^(DELETE|GET|HEAD|OPTIONS|POST|PUT)$/.test(upper)) method = upper;
    if (arguments.length > 2 && !async) throw domError('InvalidAccessError', 15, 'synchronous requests are not supported');
    if (this.__id) { host.abortRequest(this.__id); delete requests[this.__id]; this.__id = 0; }
    this.__method = method;
    this.__url = host.resolve(String(url));
    this.__headers = [];
    this.__answer = [];
    this.__sent = false;
    this.status = 0; this.statusText = ''; this.responseText = this.response = ''; this.responseURL = '';
    state(this, 1);
  };
  XHR.setRequestHeader = function (name, value) {
    if (this.readyState !== 1 || this.__sent) throw domError('InvalidStateError', 11, 'the request is not open');
    name = String(name); value = String(value);
    if (!/^[!#$%&'*+.^_`|~0-9A-Za-z-]+$/.test(name)) throw domError('SyntaxError', 12, "'" + name + "' is not a valid HTTP header field name");
    if (forbiddenHeader.test(name)) return;
    for (var i = 0; i < this.__headers.length; i += 2)
      if (this.__headers[i].toLowerCase() === name.toLowerCase()) { this.__headers[i + 1] += ', ' + value; return; }
    this.__headers.push(name, value);
  };
  XHR.send = function (body) {
    if (this.readyState !== 1 || this.__sent) throw domError('InvalidStateError', 11, 'the request is not open');
    if (this.__method === 'GET' || this.__method === 'HEAD' || body === undefined) body = null;
    this.__sent = true;
    var id = nextRequest++, x = this;
    this.__id = id;
    requests[id] = this;
    progress(this, 'loadstart');
    if (!host.request(id, this.__method, this.__url, this.__headers, body === null ? null : String(body), +this.timeout || 0, !!this.withCredentials))
      g.setTimeout(function () { if (x.__id === id) g.__requestDone(id, 'error', 0, '', '', [], ''); }, 0);
  };
  XHR.abort = function () {
    var id = this.__id;
    if (id) {
      host.abortRequest(id);
      delete requests[id];
      this.__id = 0;
      this.__sent = false;
      this.status = 0; this.responseText = this.response = '';
      state(this, 4);
      progress(this, 'abort');
      progress(this, 'loadend');
    }
    this.readyState = 0;
  };
  XHR.getResponseHeader = function (name) {
    name = String(name).toLowerCase();
    for (var i = 0; i < this.__answer.length; i += 2) if (this.__answer[i] === name) return this.__answer[i + 1];
    return null;
  };
  XHR.getAllResponseHeaders = function () {
    var lines = [];
    for (var i = 0; i < this.__answer.length; i += 2) lines.push(this.__answer[i] + ': ' + this.__answer[i + 1]);
    return lines.sort().map(function (l) { return l + '\r\n'; }).join('');
  };
  XHR.overrideMimeType = function () {};
  g.XMLHttpRequest = XMLHttpRequest;
  hidden(g, '__requestDone', function (id, end, status, statusText, url, headers, body) {
    var x = requests[id];
    if (!x) return;
    delete requests[id];
    x.__id = 0;
    if (end === 'load') {
      x.status = status; x.statusText = statusText; x.responseURL = url;
      x.__answer = headers;
      state(x, 2);
      x.responseText = x.response = body;
      state(x, 3);
      progress(x, 'progress');
      state(x, 4);
      progress(x, 'load');
    } else {
      state(x, 4);
      progress(x, end);
    }
    progress(x, 'loadend');
  });

  // --- The document as drawn -------------------------------------------------
  // The tree as markup for layout; every element carries its index in `drawn`
  // so that a point of the drawn page leads back to it. Empty when the tree is
  // past the host's caps.
  var drawn = [];
  var VOID = {AREA: 1, BASE: 1, BR: 1, COL: 1, EMBED: 1, HR: 1, IMG: 1, INPUT: 1, LINK: 1, META: 1, PARAM: 1, SOURCE: 1, TRACK: 1, WBR: 1};
  function esc(s, attr) {
    s = String(s);
    if (s.indexOf('&') >= 0) s = s.replace(/&/g, '&amp;');
    if (s.indexOf('<') >= 0) s = s.replace(/</g, '&lt;');
    if (s.indexOf('>') >= 0) s = s.replace(/>/g, '&gt;');
    if (attr && s.indexOf('"') >= 0) s = s.replace(/"/g, '&quot;');
    return s;
  }
  var safeTags = {}, safeNames = {};
  function safeTag(t) {
    var s = safeTags[t];
    if (s === undefined) s = safeTags[t] = /^[a-z][a-z0-9-]*$/.test(t) ? t : 'span';
    return s;
  }
  function safeName(a) {
    var s = safeNames[a];
    if (s === undefined) s = safeNames[a] = a !== 'style' && a !== 'data-bwl' && /^[a-z_:][-a-z0-9_:.]*$/.test(a);
    return s;
  }
  // caps: "nodes,depth[,whole]". Without "whole", when only inline styles
  // changed: "\x01" and, for each element, "number\x02style\x03".
  hidden(g, '__drawnDocument', function (caps) {
    caps = String(caps).split(',');
    var maxNodes = +caps[0], maxDepth = +caps[1], count = 0, out = [], late = [];
    dirty = false;
    var changes = restyled;
    restyled = [];
    for (var r = 0; r < changes.length; r++) delete changes[r].__restyled;
    if (!reshaped && caps[2] !== 'whole') {
      var patch = '\x01';
      for (var c = 0; c < changes.length; c++)
        if (drawn[changes[c].__drawnId] === changes[c]) patch += changes[c].__drawnId + '\x02' + cssText(changes[c].__st) + '\x03';
      return patch;
    }
    reshaped = false;
    drawn = [];
    function walk(n, depth) {
      if (++count > maxNodes || depth > maxDepth) return false;
      if (n.nodeType === 3) {
        var p = n.parentNode && n.parentNode.tagName;
        out.push(p === 'STYLE' ? n.__d.replace(/<\//g, '<\\/') : esc(n.__d));
        return true;
      }
      if (n.nodeType !== 1) return true;
      var tag = safeTag(n.tagName.toLowerCase());
      var s = '<' + tag + ' data-bwl="' + drawn.length + '"';
      n.__drawnId = drawn.length;
      drawn.push(n);
      for (var a in n.__attrs) if (safeName(a)) s += ' ' + a + '="' + esc(n.__attrs[a], true) + '"';
      var css = cssText(n.__st);
      if (css) s += ' style="' + esc(css, true) + '"';
      out.push(s + '>');
      if (tag === 'img' && n.__attrs.src !== undefined) {
        var u = n.src;
        if (pictures['#' + u] && n.__imageDone !== u) late.push(n);
      }
      if (VOID[n.tagName]) return true;
      if (tag !== 'script')
        for (var i = 0; i < n.childNodes.length; i++) if (!walk(n.childNodes[i], depth + 1)) return false;
      out.push('</' + tag + '>');
      return true;
    }
    if (!walk(root, 1)) return '';
    // Pictures known before this element asked for them.
    for (var k = 0; k < late.length; k++) imageEvent(late[k], pictures['#' + late[k].src][0]);
    return out.join('');
  });
  hidden(g, '__nodeCount', function () { return drawn.length; });
  function imageEvent(img, ok) {
    img.__imageDone = img.src;
    fire(img, new Event(ok ? 'load' : 'error'));
  }
  // "ok width height url": a picture arrived (or failed); the elements waiting
  // for it and those of the document showing it hear load or error.
  hidden(g, '__imageDone', function (s) {
    var a = String(s).split(' '), ok = a[0] === '1', url = a.slice(3).join(' ');
    pictures['#' + url] = [ok, +a[1] || 0, +a[2] || 0];
    var list = waiting['#' + url] || [];
    delete waiting['#' + url];
    var all = list.concat(root.getElementsByTagName('IMG'));
    for (var i = 0; i < all.length; i++) if (all[i].src === url && all[i].__imageDone !== url) imageEvent(all[i], ok);
  });

  // Touches on the drawn page: touch events on the element the touch went down
  // on, then (unless the page prevented them) mouse events and a click where
  // it came up, when that is where it went down.
  var pressed = null, pressPrevented = false;
  function pointerEvent(type, target, x, y) {
    var e = new Event(type);
    e.bubbles = true; e.cancelable = true;
    e.clientX = e.pageX = e.screenX = x; e.clientY = e.pageY = e.screenY = y;
    if (type.indexOf('touch') === 0) {
      var t = {identifier: 0, target: target, clientX: x, clientY: y, pageX: x, pageY: y, screenX: x, screenY: y};
      e.touches = e.targetTouches = type === 'touchend' || type === 'touchcancel' ? [] : [t];
      e.changedTouches = [t];
    } else {
      e.button = 0; e.which = 1; e.detail = 1;
    }
    target.dispatchEvent(e);
    return !e.defaultPrevented;
  }
  hidden(g, '__touch', function (s) {
    var a = String(s).split(','), phase = a[0], x = +a[2], y = +a[3];
    var target = drawn[+a[1]];
    if (!target || !root.contains(target)) target = document.body || root;
    heard = false;
    if (phase === 'down') {
      pressed = target;
      pressPrevented = !pointerEvent('touchstart', target, x, y);
      if (!pressPrevented) pointerEvent('mousedown', target, x, y);
    } else if (pressed) {
      var down = pressed;
      pressed = null;
      if (phase === 'move') { pressed = down; pointerEvent('touchmove', down, x, y); }
      else if (phase === 'cancel') pointerEvent('touchcancel', down, x, y);
      else if (pointerEvent('touchend', down, x, y) && !pressPrevented) {
        pointerEvent('mouseup', target, x, y);
        if (target === down) pointerEvent('click', target, x, y);
      }
    }
    return heard || pressPrevented ? 'heard' : '';
  });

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

  (function nameAll(n) {
    for (var i = 0; i < n.childNodes.length; i++) {
      var c = n.childNodes[i];
      if (c.nodeType !== 1) continue;
      if (c.__attrs.id) nameGlobal(c.__attrs.id);
      nameAll(c);
    }
  })(document);
})(this);
)JS";

}  // namespace platform::web
