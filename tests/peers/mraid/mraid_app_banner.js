// A banner: in the page's flow, expands to the full screen and goes back
// into its place when closed.
this.KITE_mraidKind = {placement: 'inline', readyState: 'default', expands: true, collapses: true, shownWhenLoaded: true};
