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
  // Declarations split at ';' outside quotes and parentheses (a data: URL holds one).
  function declarations(text) {
    var out = [], cur = '', depth = 0, quote = '';
    for (var i = 0; i < text.length; i++) {
      var ch = text.charAt(i);
      if (quote) { if (ch === quote) quote = ''; }
      else if (ch === '"' || ch === "'") quote = ch;
      else if (ch === '(') depth++;
      else if (ch === ')') depth = Math.max(0, depth - 1);
      else if (ch === ';' && depth === 0) { out.push(cur); cur = ''; continue; }
      cur += ch;
    }
    out.push(cur);
    return out;
  }
  function parseStyle(st, text) {
    var parts = declarations(String(text));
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

  // --- Parts few pages use --------------------------------------------------------
  // Compiled when first used (see dom_modules.cpp); they reach the host
  // objects' own pieces through I.
  var I = {hidden: hidden, fire: fire, targetOf: targetOf, Event: Event, Element: Element, Node: Node,
           document: document, root: root, camel: camel, kebab: kebab, nodeList: nodeList, boxOf: boxOf, getter: getter,
           drawnAt: function (id) { return drawn[id]; }};
  var modules = {};
  function need(name) {
    if (!modules[name]) { modules[name] = true; host.module(name)(g, host, I); }
  }
  function later(o, name, module) {
    hidden(o, name, function () { need(module); return o[name].apply(this, arguments); });
  }
  function laterGetter(name, module) {
    Object.defineProperty(Element.prototype, name, {get: function () { need(module); return this[name]; }, configurable: true});
  }
  later(Node.prototype, 'querySelector', 'selectors');
  later(Node.prototype, 'querySelectorAll', 'selectors');
  later(Element.prototype, 'matches', 'selectors');
  later(Element.prototype, 'webkitMatchesSelector', 'selectors');
  later(Element.prototype, 'getBoundingClientRect', 'layout');
  later(Element.prototype, 'getClientRects', 'layout');
  later(g, 'getComputedStyle', 'layout');
  ['offsetParent', 'offsetLeft', 'offsetTop', 'offsetWidth', 'offsetHeight', 'clientWidth', 'clientHeight',
   'clientLeft', 'clientTop'].forEach(function (name) { laterGetter(name, 'layout'); });
  function getter(name, f) { Object.defineProperty(Element.prototype, name, {get: f, configurable: true}); }
  function nodeList(items) { hidden(items, 'item', function (i) { return this[i] || null; }); return items; }
  // An element's border box as laid out, or null.
  function boxOf(el) {
    if (!el || el.nodeType !== 1 || !root.contains(el)) return null;
    host.layout();
    return drawn[el.__drawnId] === el ? host.box(el.__drawnId) || null : null;
  }
  // The page is never scrolled.
  ['scrollTop', 'scrollLeft'].forEach(function (name) {
    Object.defineProperty(Element.prototype, name, {get: function () { return 0; }, set: function () {}, configurable: true});
  });
  g.pageXOffset = g.pageYOffset = g.scrollX = g.scrollY = 0;
  g.scrollTo = g.scrollBy = g.scroll = function () {};
  var localStore, sessionStore;
  Object.defineProperty(g, 'localStorage', {get: function () { need('storage'); return localStore || (localStore = I.storage(true)); }, configurable: true});
  Object.defineProperty(g, 'sessionStorage', {get: function () { need('storage'); return sessionStore || (sessionStore = I.storage(false)); }, configurable: true});
  Object.defineProperty(g, 'XMLHttpRequest', {
    get: function () { need('requests'); return g.XMLHttpRequest; },
    set: function (v) { Object.defineProperty(g, 'XMLHttpRequest', {value: v, writable: true, enumerable: true, configurable: true}); },
    configurable: true
  });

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
