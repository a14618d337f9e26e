// An interstitial: the whole screen already; it does not expand, and closing
// it hides it.
this.KITE_mraidKind = {placement: 'interstitial', readyState: 'default', expands: false, collapses: false,
                       shownWhenLoaded: true};
