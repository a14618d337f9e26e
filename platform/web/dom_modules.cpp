// The parts of the page's host objects few pages use, compiled when a page
// first reaches for them: each is a function of the global object, the
// native calls and the bootstrap's own pieces (see "Parts few pages use" in
// dom_bootstrap.cpp).
#include "platform/web/dom_modules.h"

namespace platform::web {

// Each entry pairs a module name with JavaScript source for one parenthesised function expression
// taking (g, host, I), and the {nullptr, nullptr} entry ends the array, so a reader stops at the
// first null name. "selectors" puts querySelector, querySelectorAll and matches on the Node and
// Element prototypes. "layout" adds box getters and getComputedStyle. "storage" leaves its factory
// on I.storage instead of on the global. "requests" defines XMLHttpRequest, where each request is
// finished through the hidden g.__requestDone under the id it passed to host.request.
const DomModule kDomModules[] = {
    {"selectors", R"JS((function (g, host, I) {
  var hidden = I.hidden, root = I.root, Node = I.Node, Element = I.Element, nodeList = I.nodeList;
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
})
)JS"},
    {"layout", R"JS((function (g, host, I) {
  var root = I.root, document = I.document, Element = I.Element, camel = I.camel, kebab = I.kebab, nodeList = I.nodeList, boxOf = I.boxOf, getter = I.getter;
  // --- The layout, as scripts read it ------------------------------------------------------
  // Boxes and styles come from the view's layout of the document as it now
  // stands (laid out again first when it changed); a view that lays nothing
  // out gives empty boxes. The page is never scrolled.
  function computed(el, name) {
    if (!el || el.nodeType !== 1 || !root.contains(el)) return '';
    host.layout();
    var v = I.drawnAt(el.__drawnId) === el ? host.style(el.__drawnId, name) : undefined;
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
})
)JS"},
    {"storage", R"JS((function (g, host, I) {
  var hidden = I.hidden;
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
  I.storage = storage;
})
)JS"},
    {"requests", R"JS((function (g, host, I) {
  var hidden = I.hidden, fire = I.fire, targetOf = I.targetOf, Event = I.Event;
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
  Object.defineProperty(g, 'XMLHttpRequest', {value: XMLHttpRequest, writable: true, enumerable: true, configurable: true});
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
})
)JS"},
    {nullptr, nullptr},
};

}  // namespace platform::web
