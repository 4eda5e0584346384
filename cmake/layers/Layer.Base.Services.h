// The marker of layer Base.Services, which stands on Base.FileFormats, Base.Threads, Platform.UI: its headers include it.
