// MRAID 1.0 for AdKite's ad pages, as the fake AdKite server serves it. The
// served script is one of the kind files (mraid_app_*.js), which names the
// kind of ad in KITE_mraidKind, followed by this file.
//
// Every call the SDK carries out goes to it as a command URL
// ("kmsg://mraid/open?a=expand", "kmsg://mraid/close", ...); the state moves
// only on the SDK's page events (KITE_ReceiveMessage "expanding",
// "collapsed", "onshow", "onhide"), which the SDK sends once the page's view
// has its new size. A call the SDK cannot honour (a size other than the full
// screen, a close button of the ad's own) is kept and answered back, never
// thrown; a call the state does not allow goes to the "error" listeners with
// the call's name. ES5: the ad web view runs Duktape.
(function (window, kind) {
  'use strict';
  try {
    delete window.KITE_mraidKind;
  } catch (e) {}
  if (window.mraid && window.mraid.getVersion) return;  // included twice: the first one stands
  // placement: what getPlacementType says; readyState: the state "ready" brings;
  // expands: whether expand() may be asked; collapses: whether the page goes back
  // into a banner when its full screen closes; shownWhenLoaded: whether the SDK
  // shows the page as soon as it has loaded it.
  kind = kind || {placement: 'inline', readyState: 'default', expands: true, collapses: true, shownWhenLoaded: true};

  var EVENTS = ['ready', 'error', 'stateChange', 'viewableChange'];
  var listeners = {ready: [], error: [], stateChange: [], viewableChange: []};
  var state = 'loading';
  var readyState = kind.readyState;
  var viewable = false;
  // What the page asked for; the SDK always expands to the full screen with its own close button.
  var expandProperties = {width: null, height: null, useCustomClose: false};

  function fire(event, args) {
    var heard = listeners[event].slice();
    for (var i = 0; i < heard.length; i++) {
      try {
        heard[i].apply(null, args);
      } catch (e) {
        // One listener's fault stays its own.
        if (window.console && console.log) console.log('mraid: a ' + event + ' listener failed: ' + e);
      }
    }
  }

  function fail(message, action) { fire('error', [message, action]); }

  // Before "ready" the page hears nothing: an event only changes what "ready" brings.
  function setState(next) {
    if (state === 'loading') {
      readyState = next;
      return;
    }
    if (next === state) return;
    state = next;
    fire('stateChange', [state]);
  }

  function setViewable(next) {
    if (next === viewable) return;
    viewable = next;
    if (state !== 'loading') fire('viewableChange', [viewable]);
  }

  function send(command, params) {
    var query = [];
    for (var k in params)
      if (params.hasOwnProperty(k)) query.push(encodeURIComponent(k) + '=' + encodeURIComponent(params[k]));
    window.location.href = 'kmsg://mraid/' + command + (query.length ? '?' + query.join('&') : '');
  }

  // An address of the page made whole, as the SDK takes only whole ones.
  function absolute(url) {
    if (/^[a-zA-Z][a-zA-Z0-9+.\-]*:/.test(url)) return url;
    var page = String(window.location.href).replace(/[?#].*$/, '');
    var origin = (page.match(/^[a-zA-Z][a-zA-Z0-9+.\-]*:\/\/[^\/]*/) || [''])[0];
    if (url.substring(0, 2) === '//') return page.replace(/:.*$/, ':') + url;
    if (url.charAt(0) === '/') return origin + url;
    var dir = page.length > origin.length ? page.replace(/[^\/]*$/, '') : origin + '/';
    return dir + url;
  }

  function isAddress(url) { return typeof url === 'string' && url.length > 0; }

  function isSize(v) { return typeof v === 'number' && isFinite(v) && v >= 0; }

  var mraid = {
    getVersion: function () { return '1.0'; },
    getState: function () { return state; },
    getPlacementType: function () { return kind.placement; },
    isViewable: function () { return viewable; },

    addEventListener: function (event, listener) {
      if (!listeners.hasOwnProperty(event)) return fail('no event "' + event + '"; there are ' + EVENTS.join(', '), 'addEventListener');
      if (typeof listener !== 'function') return fail('a listener of "' + event + '" must be a function', 'addEventListener');
      if (listeners[event].indexOf(listener) < 0) listeners[event].push(listener);
    },

    removeEventListener: function (event, listener) {
      if (!listeners.hasOwnProperty(event)) return fail('no event "' + event + '"', 'removeEventListener');
      if (listener === undefined || listener === null) {
        listeners[event] = [];
        return;
      }
      var at = listeners[event].indexOf(listener);
      if (at >= 0) listeners[event].splice(at, 1);
    },

    expand: function (url) {
      if (!kind.expands) return fail('an ' + kind.placement + ' ad does not expand', 'expand');
      if (state !== 'default') return fail('cannot expand in state "' + state + '"', 'expand');
      if (url === undefined || url === null || url === '') return send('open', {a: 'expand'});
      if (!isAddress(url)) return fail('expand takes the address of a page', 'expand');
      // Two-part: the second page is shown full screen; its own script is the expanded one.
      send('open', {a: 'webapp', u: absolute(url)});
    },

    close: function () {
      if (state === 'loading' || state === 'hidden') return fail('cannot close in state "' + state + '"', 'close');
      send('close', {});
    },

    open: function (url) {
      if (state === 'loading' || state === 'hidden') return fail('cannot open in state "' + state + '"', 'open');
      if (!isAddress(url)) return fail('open takes an address', 'open');
      send('open', {a: 'browser', u: absolute(url)});
    },

    useCustomClose: function (flag) {
      if (typeof flag !== 'boolean') return fail('useCustomClose takes true or false', 'useCustomClose');
      expandProperties.useCustomClose = flag;
    },

    getExpandProperties: function () {
      return {
        width: expandProperties.width === null ? window.screen.width : expandProperties.width,
        height: expandProperties.height === null ? window.screen.height : expandProperties.height,
        useCustomClose: expandProperties.useCustomClose,
        isModal: true
      };
    },

    setExpandProperties: function (properties) {
      if (!properties || typeof properties !== 'object') return fail('expand properties must be an object', 'setExpandProperties');
      var wrong = [];
      if (properties.hasOwnProperty('width')) {
        if (isSize(properties.width)) expandProperties.width = properties.width;
        else wrong.push('width');
      }
      if (properties.hasOwnProperty('height')) {
        if (isSize(properties.height)) expandProperties.height = properties.height;
        else wrong.push('height');
      }
      if (properties.hasOwnProperty('useCustomClose')) {
        if (typeof properties.useCustomClose === 'boolean') expandProperties.useCustomClose = properties.useCustomClose;
        else wrong.push('useCustomClose');
      }
      // isModal is the container's to say: always true here.
      if (wrong.length) fail('ignored ' + wrong.join(', '), 'setExpandProperties');
    }
  };

  // The SDK's events. A page that heard them itself before this script keeps hearing them.
  var earlier = typeof window.KITE_ReceiveMessage === 'function' ? window.KITE_ReceiveMessage : null;
  window.KITE_ReceiveMessage = function (name, info) {
    if (name === 'expanding') {
      if (kind.expands && (state === 'default' || state === 'loading')) setState('expanded');
    } else if (name === 'collapsed') {
      // Back in the banner's place, seen again.
      if (kind.placement === 'inline') {
        setState('default');
        setViewable(true);
      }
    } else if (name === 'onshow') {
      setViewable(true);
    } else if (name === 'onhide') {
      // An expanded banner goes back into its place ("collapsed" follows);
      // any other page leaves the screen.
      if (!(kind.collapses && state === 'expanded')) {
        setViewable(false);
        setState('hidden');
      }
    }
    if (earlier) earlier(name, info);
  };

  // "ready" once the SDK has the page: its load handler runs just after the page's own "load".
  function ready() {
    if (state !== 'loading') return;
    state = readyState;
    if (kind.shownWhenLoaded && state !== 'hidden') viewable = true;
    fire('ready', []);
    if (viewable) fire('viewableChange', [true]);
  }
  function loaded() { setTimeout(ready, 0); }
  if (document.readyState === 'complete') loaded();
  else window.addEventListener('load', loaded, false);

  window.mraid = mraid;
})(this, this.KITE_mraidKind);
