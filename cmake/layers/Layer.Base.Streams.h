// The marker of layer Base.Streams, which stands on Base.Core: its headers include it.
