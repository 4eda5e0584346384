// The marker of layer Base.Threads, which stands on Base.Files: its headers include it.
