// A page shown in a banner's expansion (the second part of a two-part
// expansion): expanded from the start, seen once the full screen is shown,
// hidden when it closes.
this.KITE_mraidKind = {placement: 'inline', readyState: 'expanded', expands: true, collapses: false,
                       shownWhenLoaded: false};
