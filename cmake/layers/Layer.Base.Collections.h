// The marker of layer Base.Collections, which stands on Base.Streams: its headers include it.
